// Syntax-check declarations: the Carbon umbrella, for the secure-input probe only.
#pragma once
#include <ApplicationServices/ApplicationServices.h>

#ifdef __cplusplus
extern "C" {
#endif

Boolean IsSecureEventInputEnabled(void);

#ifdef __cplusplus
}
#endif
