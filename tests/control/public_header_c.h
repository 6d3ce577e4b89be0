#pragma once
/* A C translation unit that uses the public header. */
#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Asks the filter for its interfaces and calls a few methods through their vtables: a failing
 * HRESULT, or the descriptor's size times 100 plus the colour block's size. */
long vobxCallFromC(IUnknown* filter);

#ifdef __cplusplus
}
#endif
