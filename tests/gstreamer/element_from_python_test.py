"""vobxdemosaic as Python meets it through GObject introspection: the array properties set
from plain lists and read back as lists, a refused length warned about, and a frame pushed
through appsrc and pulled from appsink with the values set from Python in force."""

import gi

gi.require_version("Gst", "1.0")
from gi.repository import Gst  # noqa: E402

Gst.init(None)

IDENTITY = [1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0]


def element():
    e = Gst.ElementFactory.make("vobxdemosaic")
    assert e is not None
    return e


def test_arrays_set_from_lists_read_back_as_lists():
    e = element()
    custom = [1.5, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.25, 0.75]
    e.set_property("custom-matrix", custom)
    assert list(e.get_property("custom-matrix")) == custom

    # A list of lists: the inner ones as Gst.ValueArray, which PyGObject cannot guess.
    e.set_property("correction-matrices", [Gst.ValueArray([]), Gst.ValueArray(custom)])
    slots = [list(slot) for slot in e.get_property("correction-matrices")]
    assert slots[:2] == [[], custom] and slots[2:] == [[]] * 11

    levels = [255 - i for i in range(256)]
    e.set_property("tone-table", levels)
    assert list(e.get_property("tone-table")) == levels

    e.set_property("white-balance-color", [1.2, 1.0, 0.8])
    assert [round(v, 3) for v in e.get_property("white-balance-color")] == [1.2, 1.0, 0.8]


def test_wrong_lengths_are_refused_with_a_warning(capfd):
    e = element()
    cases = [
        ("custom-matrix", [1.0] * 8, IDENTITY),
        ("tone-table", [1, 2, 3], []),
        ("correction-matrices", [Gst.ValueArray([1.0, 2.0])], [[]] * 13),
        ("white-balance-color", [1.0, 1.0], [1.0, 1.0, 1.0]),
    ]
    for name, wrong, unchanged in cases:
        e.set_property(name, wrong)
        got = e.get_property(name)
        if name == "correction-matrices":
            got = [list(slot) for slot in got]
        assert [round(v, 6) if isinstance(v, float) else v for v in got] == unchanged, name
        assert "value refused" in capfd.readouterr().err, name


def convert_one_frame(**properties):
    """One 8 x 4 BGGR frame of level 100 through the element, returned as BGRx bytes."""
    pipeline = Gst.parse_launch(
        "appsrc name=src format=time caps=video/x-bayer,format=bggr,width=8,height=4,"
        "framerate=30/1 ! vobxdemosaic name=demosaic ! video/x-raw,format=BGRx ! "
        "appsink name=sink sync=false"
    )
    demosaic = pipeline.get_by_name("demosaic")
    for name, value in properties.items():
        demosaic.set_property(name.replace("_", "-"), value)
    pipeline.set_state(Gst.State.PLAYING)
    pipeline.get_by_name("src").emit("push-buffer", Gst.Buffer.new_wrapped(bytes([100] * 32)))
    sample = pipeline.get_by_name("sink").emit("try-pull-sample", 5 * Gst.SECOND)
    assert sample is not None
    ok, info = sample.get_buffer().map(Gst.MapFlags.READ)
    assert ok
    data = bytes(info.data)
    sample.get_buffer().unmap(info)
    pipeline.set_state(Gst.State.NULL)
    return data


def test_values_set_from_python_convert_the_frame():
    assert convert_one_frame() == bytes([100, 100, 100, 255] * 32)
    # Every input level made 200 by the tone table.
    assert convert_one_frame(tone_table=[200] * 256) == bytes([200, 200, 200, 255] * 32)
    # The custom matrix at index 16 (unchanged by the adjustments): blue out is twice blue in.
    twice_blue = [1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 2.0]
    frame = convert_one_frame(custom_matrix=twice_blue, correction_matrix=16)
    assert frame[0:3] == bytes([200, 100, 100])
