// stdio.h - stand-in for the C runtime's header: the runtime declares its wide output here
// too, so this is <wchar.h>'s NULL and wprintf.
#pragma once

#include <wchar.h>
