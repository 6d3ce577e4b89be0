// Each page connects only to an object that answers the control identity it names.

#include <windows.h>

#include "tests/pages/page_harness.h"

namespace vobx::test {
namespace {

// The rows turn one identity on or off at a time. The conversion and colour pages need 4 and are
// refused when only 6 answers, while the tone page needs 6 and is refused with only 4.
TEST(PageIdentity, ConnectNeedsTheControlIdentityOfThePage) {
    const struct {
        const char* what;
        const CLSID* page;
        bool control4, control6;
        HRESULT expected;
    } cases[] = {
        {"conversion page, both", &CLSID_BayerToRgbPage1, true, true, S_OK},
        {"conversion page, only 6", &CLSID_BayerToRgbPage1, false, true, E_NOINTERFACE},
        {"colour page, only 4", &CLSID_BayerToRgbPage2, true, false, S_OK},
        {"colour page, only 6", &CLSID_BayerToRgbPage2, false, true, E_NOINTERFACE},
        {"tone page, only 6", &CLSID_BayerToRgbPage3, false, true, S_OK},
        {"tone page, only 4", &CLSID_BayerToRgbPage3, true, false, E_NOINTERFACE},
        {"tone page, neither", &CLSID_BayerToRgbPage3, false, false, E_NOINTERFACE},
        {"conversion page, neither", &CLSID_BayerToRgbPage1, false, false, E_NOINTERFACE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestSite site;
        FakeControl control;
        control.answersControl4 = c.control4;
        control.answersControl6 = c.control6;
        {
            // The page gets an inner block, so its destructor has run before the counts of the
            // fakes are checked.
            HostedPage page(*c.page, site);
            ASSERT_NE(page.page(), nullptr);
            EXPECT_EQ(page.connect(&control), c.expected);
            // 2 is the test's own reference plus the one the page keeps. A refused connect must
            // leave no reference behind.
            EXPECT_EQ(control.refs, c.expected == S_OK ? 2u : 1u);
            if (c.expected != S_OK) {
                // After a refused connect the page holds no object, so there is nothing to
                // disconnect.
                EXPECT_EQ(page.disconnect(), E_UNEXPECTED);
            }
        }
        EXPECT_EQ(control.refs, 1u);
        EXPECT_EQ(site.refs, 1u);
        // Connecting alone reads no tone values: those getters are recorded, and the list is empty
        // for the tone page too.
        EXPECT_TRUE(control.takeCalls().empty());
    }
}

// An object that is not a filter at all.
TEST(PageIdentity, ObjectWithoutTheInterface) {
    for (const CLSID* clsid :
         {&CLSID_BayerToRgbPage1, &CLSID_BayerToRgbPage2, &CLSID_BayerToRgbPage3}) {
        TestSite site;
        // A second page site serves as the stranger: a working COM object that does not know the
        // control interface.
        TestSite other;
        {
            HostedPage page(*clsid, site);
            ASSERT_NE(page.page(), nullptr);
            EXPECT_EQ(page.connect(&other), E_NOINTERFACE);
        }
        // The failed query must not cost or leak a reference on the refused object.
        EXPECT_EQ(other.refs, 1u);
    }
}

}  // namespace
}  // namespace vobx::test
