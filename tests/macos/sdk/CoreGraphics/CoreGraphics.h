// Syntax-check declarations of the Quartz (Core Graphics) types and event services Voxlet uses.
#pragma once
#include <CoreFoundation/CoreFoundation.h>

#ifdef __cplusplus
extern "C" {
#endif

// CGFloat is double here, and every geometry struct below uses it.
typedef double CGFloat;
// The structs are tagged and then typedef'd, so both C and C++ can name them with or without the
// struct keyword.
struct CGPoint { CGFloat x; CGFloat y; };
struct CGSize { CGFloat width; CGFloat height; };
struct CGRect { struct CGPoint origin; struct CGSize size; };
typedef struct CGPoint CGPoint;
typedef struct CGSize CGSize;
typedef struct CGRect CGRect;
typedef struct CGColor* CGColorRef;

// Opaque pointers that code only passes back to the event functions below.
typedef struct __CGEvent* CGEventRef;
typedef struct __CGEventTapProxy* CGEventTapProxy;
typedef struct __CGEventSource* CGEventSourceRef;
typedef uint64_t CGEventMask;
typedef uint16_t CGKeyCode;

// The two tap-disabled notices take the top two uint32_t values, far from the real event types 0
// to 12.
typedef enum CGEventType : uint32_t {
    kCGEventNull = 0,
    kCGEventKeyDown = 10,
    kCGEventKeyUp = 11,
    kCGEventFlagsChanged = 12,
    kCGEventTapDisabledByTimeout = 0xFFFFFFFE,
    kCGEventTapDisabledByUserInput = 0xFFFFFFFF
} CGEventType;

typedef uint64_t CGEventFlags;
// Each mask is a single bit, so masks combine with |. For example, Shift | Alternate = 0x00020000
// | 0x00080000 = 0x000A0000.
enum : uint64_t {
    kCGEventFlagMaskAlphaShift = 0x00010000,
    kCGEventFlagMaskShift = 0x00020000,
    kCGEventFlagMaskControl = 0x00040000,
    kCGEventFlagMaskAlternate = 0x00080000,
    kCGEventFlagMaskCommand = 0x00100000,
    kCGEventFlagMaskSecondaryFn = 0x00800000
};

typedef enum CGEventTapLocation : uint32_t {
    kCGHIDEventTap = 0,
    kCGSessionEventTap = 1,
    kCGAnnotatedSessionEventTap = 2
} CGEventTapLocation;

typedef enum CGEventTapPlacement : uint32_t {
    kCGHeadInsertEventTap = 0,
    kCGTailAppendEventTap = 1
} CGEventTapPlacement;

typedef enum CGEventTapOptions : uint32_t {
    kCGEventTapOptionDefault = 0,
    kCGEventTapOptionListenOnly = 1
} CGEventTapOptions;

typedef enum CGEventField : uint32_t {
    kCGKeyboardEventKeycode = 9,
    kCGEventSourceUserData = 42
} CGEventField;

typedef enum CGEventSourceStateID : int32_t {
    kCGEventSourceStatePrivate = -1,
    kCGEventSourceStateCombinedSessionState = 0,
    kCGEventSourceStateHIDSystemState = 1
} CGEventSourceStateID;

// Shifts a 64-bit 1 left by the event type. For example, CGEventMaskBit(kCGEventFlagsChanged) = 1
// << 12 = 0x1000.
#define CGEventMaskBit(eventType) ((CGEventMask)1 << (eventType))

// The callback returns a nullable event, so returning null is allowed by the signature.
typedef CGEventRef _Nullable (*CGEventTapCallBack)(CGEventTapProxy proxy, CGEventType type, CGEventRef event,
                                                    void* userInfo);

// Returns a nullable port, so a failed creation shows as null. eventsOfInterest is a mask built
// with CGEventMaskBit.
CFMachPortRef _Nullable CGEventTapCreate(CGEventTapLocation tap, CGEventTapPlacement place, CGEventTapOptions options,
                                         CGEventMask eventsOfInterest, CGEventTapCallBack callback, void* userInfo);
void CGEventTapEnable(CFMachPortRef tap, bool enable);
bool CGEventTapIsEnabled(CFMachPortRef tap);
CGEventFlags CGEventGetFlags(CGEventRef event);
void CGEventSetFlags(CGEventRef event, CGEventFlags flags);
// Reading kCGKeyboardEventKeycode (field 9) from an event gives its keycode as int64_t.
int64_t CGEventGetIntegerValueField(CGEventRef event, CGEventField field);
// The Preflight calls only check access. The Request calls ask for it; both kinds return bool.
bool CGPreflightListenEventAccess(void);
bool CGRequestListenEventAccess(void);
bool CGPreflightPostEventAccess(void);
bool CGRequestPostEventAccess(void);

// CGEventSourceCreate may return null. The keyboard-event call accepts a null source and itself
// returns a nullable event.
CGEventSourceRef _Nullable CGEventSourceCreate(CGEventSourceStateID stateID);
CGEventRef _Nullable CGEventCreateKeyboardEvent(CGEventSourceRef _Nullable source, CGKeyCode virtualKey, bool keyDown);
void CGEventPost(CGEventTapLocation tap, CGEventRef event);

#ifdef __cplusplus
}
#endif
