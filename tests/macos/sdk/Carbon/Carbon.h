// Syntax-check declarations: the Carbon umbrella, for the secure-input probe and the V key code.
#pragma once
#include <ApplicationServices/ApplicationServices.h>

#ifdef __cplusplus
extern "C" {
#endif

Boolean IsSecureEventInputEnabled(void);

enum { kVK_ANSI_V = 0x09, kVK_Return = 0x24 };

#ifdef __cplusplus
}
#endif
