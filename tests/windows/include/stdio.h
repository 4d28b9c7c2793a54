// stdio.h - stand-in for the C runtime's header: wprintf is documented as declared in either
// <stdio.h> or <wchar.h>, so this is <wchar.h>'s NULL and wprintf.
#pragma once

#include <wchar.h>
