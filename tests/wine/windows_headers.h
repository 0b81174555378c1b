#pragma once
// The system headers the Win32 layer's tests call into, in the order they must come (winsock2
// before windows.h).
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <commctrl.h>
#include <iphlpapi.h>
#include <netioapi.h>
#include <icmpapi.h>
#include <wininet.h>
// The toolkit's PostMessage, not the ANSI/Unicode macro of that name.
#undef PostMessage
