// Forced into every test source of the Windows build, ahead of everything
// else. The engine's header brings in <windows.h>, whose macros (min and max,
// and far and near, which expand to nothing) would rewrite ordinary names in
// the tests. Taking <windows.h> here first, without them, keeps the tests
// plain C++; its include guards keep the macros out later.
#ifndef ASTRADA_TESTS_WINDOWS_PRELUDE_H
#define ASTRADA_TESTS_WINDOWS_PRELUDE_H

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#undef far
#undef near
#endif

#endif
