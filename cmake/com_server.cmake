# The four exports of an in-process COM server module, written as a .def file for this build's
# bitness. 32-bit __stdcall symbols carry the bytes of their arguments (DllGetClassObject@12): the
# .def names them so, and --kill-at exports them under the plain names hosts look up. They are
# PRIVATE: no import library entry, as COM finds them with GetProcAddress.
function(vobx_com_server_exports target library)
    set(entries DllGetClassObject 12 DllCanUnloadNow 0 DllRegisterServer 0 DllUnregisterServer 0)
    set(text "LIBRARY ${library}\nEXPORTS\n")
    while(entries)
        list(POP_FRONT entries name bytes)
        if(CMAKE_SIZEOF_VOID_P EQUAL 4)
            string(APPEND name "@${bytes}")
        endif()
        string(APPEND text "    ${name} PRIVATE\n")
    endwhile()
    set(def ${CMAKE_CURRENT_BINARY_DIR}/${target}.def)
    file(CONFIGURE OUTPUT ${def} CONTENT "${text}")
    target_sources(${target} PRIVATE ${def})
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        target_link_options(${target} PRIVATE -Wl,--kill-at)
    endif()
endfunction()
