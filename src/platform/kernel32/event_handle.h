// event_handle.h - how this layer's event handles name their kernel objects.
//
// An event is a Linux eventfd; its handle is (descriptor + 1) * 4. That is never null (even
// for descriptor 0), never INVALID_HANDLE_VALUE, and keeps the two low bits clear, as the
// platform's own handles do, so a handle can be a one-time initialization's context.
#pragma once

#include <platform/win_types.h>

namespace platform::event {

inline HANDLE HandleFromDescriptor(int descriptor)
{
    return reinterpret_cast<HANDLE>((static_cast<ULONG_PTR>(descriptor) + 1) << 2);
}

// The way back, for the layer's tests: -1 for a value that no descriptor encodes to.
inline int DescriptorFromHandle(HANDLE handle)
{
    const auto value = reinterpret_cast<ULONG_PTR>(handle);
    if (value == 0 || (value & 0b11) != 0) {
        return -1;
    }
    return static_cast<int>((value >> 2) - 1);
}

}  // namespace platform::event
