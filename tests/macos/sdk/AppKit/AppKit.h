// Syntax-check declarations of the AppKit classes Voxlet uses: the application object, the
// frontmost application, the general pasteboard, named sounds, the status item, and the
// indicator's panel and label.
#pragma once
#import <Foundation/Foundation.h>
#import <QuartzCore/QuartzCore.h>

// --- Application ---------------------------------------------------------------------------
typedef enum NSApplicationActivationPolicy : NSInteger {
    // The values are NSInteger-backed. setActivationPolicy: takes one of them and returns BOOL,
    // and activationPolicy reads the current one back.
    NSApplicationActivationPolicyRegular = 0,
    NSApplicationActivationPolicyAccessory = 1,
    NSApplicationActivationPolicyProhibited = 2
} NSApplicationActivationPolicy;

// NSResponder is the common base of NSApplication, NSView and NSWindow here, so any of them
// converts to NSResponder* without a cast.
@interface NSResponder : NSObject
@end

@interface NSApplication : NSResponder
@property(class, readonly, strong) NSApplication* sharedApplication;
- (BOOL)setActivationPolicy:(NSApplicationActivationPolicy)activationPolicy;
- (NSApplicationActivationPolicy)activationPolicy;
// NSApp is _Null_unspecified, so nullability checking neither demands nor forbids a nil test
// before use.
@end
extern NSApplication* _Null_unspecified NSApp;

// --- Workspace: the frontmost application -------------------------------------------------
@interface NSRunningApplication : NSObject
@property(nullable, readonly, copy) NSString* bundleIdentifier;
// bundleIdentifier is nullable, so a running application may report nil and callers must allow for
// it.
@end

@interface NSWorkspace : NSObject
@property(class, readonly, strong) NSWorkspace* sharedWorkspace;
// frontmostApplication is nullable too. Messaging nil in Objective-C yields nil, so
// frontmostApplication.bundleIdentifier is nil when either step is.
@property(nullable, readonly, strong) NSRunningApplication* frontmostApplication;
@end

// --- Pasteboard ----------------------------------------------------------------------------
typedef NSString* NSPasteboardType;
// NSPasteboardType is NSString*, so this constant fits both string parameters and
// NSArray<NSPasteboardType>* lists.
extern NSPasteboardType const NSPasteboardTypeString;

// An empty protocol. NSPasteboardItem adopts it, which is what lets items go into writeObjects:.
@protocol NSPasteboardWriting <NSObject>
@end

@class NSPasteboard, NSPasteboardItem;

// A conforming provider must implement pasteboard:item:provideDataForType:. The method after
// @optional is not required.
@protocol NSPasteboardItemDataProvider <NSObject>
- (void)pasteboard:(nullable NSPasteboard*)pasteboard item:(NSPasteboardItem*)item provideDataForType:(NSPasteboardType)type;
@optional
- (void)pasteboardFinishedWithDataProvider:(NSPasteboard*)pasteboard;
@end

@interface NSPasteboardItem : NSObject <NSPasteboardWriting>
@property(readonly, copy) NSArray<NSPasteboardType>* types;
- (BOOL)setDataProvider:(id<NSPasteboardItemDataProvider>)dataProvider forTypes:(NSArray<NSPasteboardType>*)types;
- (BOOL)setData:(NSData*)data forType:(NSPasteboardType)type;
- (BOOL)setString:(NSString*)string forType:(NSPasteboardType)type;
- (nullable NSData*)dataForType:(NSPasteboardType)type;
// The three setters report success as BOOL, and dataForType: may return nil for a type with no
// data.
@end

@interface NSPasteboard : NSObject
@property(class, readonly, strong) NSPasteboard* generalPasteboard;
- (NSInteger)clearContents;
- (NSInteger)declareTypes:(NSArray<NSPasteboardType>*)newTypes owner:(nullable id)newOwner;
- (BOOL)setString:(NSString*)string forType:(NSPasteboardType)dataType;
- (nullable NSString*)stringForType:(NSPasteboardType)dataType;
- (BOOL)writeObjects:(NSArray<id<NSPasteboardWriting>>*)objects;
// pasteboardItems is nullable and declared copy, so a caller gets its own array rather than the
// pasteboard's storage.
@property(nullable, readonly, copy) NSArray<NSPasteboardItem*>* pasteboardItems;
@end

// --- Sound ---------------------------------------------------------------------------------
typedef NSString* NSSoundName;
// soundNamed: is nullable, so an unknown name may give nil. play and stop report success as BOOL.
@interface NSSound : NSObject
+ (nullable NSSound*)soundNamed:(NSSoundName)name;
- (BOOL)play;
- (BOOL)stop;
@property(readonly) BOOL isPlaying;
@end

// --- Geometry and drawing ------------------------------------------------------------------
@interface NSColor : NSObject
@property(class, strong, readonly) NSColor* clearColor;
@property(class, strong, readonly) NSColor* blackColor;
@property(class, strong, readonly) NSColor* whiteColor;
+ (NSColor*)colorWithWhite:(CGFloat)white alpha:(CGFloat)alpha;
- (NSColor*)colorWithAlphaComponent:(CGFloat)alpha;
// CGColor hands out the CGColorRef from the CoreGraphics header, which is what a CALayer color
// property takes.
@property(readonly) CGColorRef CGColor;
@end

@interface NSFont : NSObject
+ (NSFont*)systemFontOfSize:(CGFloat)fontSize;
@end

@interface NSScreen : NSObject
@property(class, readonly, copy) NSArray<NSScreen*>* screens;
// mainScreen is nullable while screens is not, so code needing a screen must handle a nil main
// screen.
@property(class, readonly, nullable, strong) NSScreen* mainScreen;
// NSRect is CGRect through the Foundation typedef, so frame values pass straight to
// CoreGraphics-typed code.
@property(readonly) NSRect frame;
@end

// --- Views ---------------------------------------------------------------------------------
typedef enum NSTextAlignment : NSInteger {
    // NSInteger-backed values, used by NSControl.alignment.
    NSTextAlignmentLeft = 0,
    NSTextAlignmentCenter = 1,
    NSTextAlignmentRight = 2
} NSTextAlignment;

// The forward declaration lets NSView name NSWindow before NSWindow's interface appears.
@class NSWindow;
@interface NSView : NSResponder
- (instancetype)initWithFrame:(NSRect)frameRect;
// window is assign and nullable. A view outside any window reports nil, and the view holds no
// strong reference to its window.
@property(nullable, readonly, assign) NSWindow* window;
@property BOOL wantsLayer;
// The CALayer type comes from the QuartzCore import. wantsLayer and layer are separate properties.
@property(nullable, strong) CALayer* layer;
@property NSRect frame;
- (void)addSubview:(NSView*)view;
@end

@interface NSControl : NSView
@property(copy) NSString* stringValue;
@property NSTextAlignment alignment;
@property(nullable, strong) NSFont* font;
@end

@interface NSTextField : NSControl
+ (instancetype)labelWithString:(NSString*)stringValue;
@property(nullable, copy) NSColor* textColor;
// getter= renames only the reader: reading uses isEditable and friends, while setting still uses
// setEditable: and so on.
@property(getter=isEditable) BOOL editable;
@property(getter=isSelectable) BOOL selectable;
@property(getter=isBezeled) BOOL bezeled;
@property(getter=isBordered) BOOL bordered;
@property BOOL drawsBackground;
@end

@interface NSButton : NSControl
@property(copy) NSString* title;
@end

// --- Windows -------------------------------------------------------------------------------
typedef NSUInteger NSWindowStyleMask;
// Style flags are single bits joined with |. For example, Titled | NonactivatingPanel = 1 | 128 =
// 129. Borderless is 0, so it adds nothing when combined.
enum : NSWindowStyleMask {
    NSWindowStyleMaskBorderless = 0,
    NSWindowStyleMaskTitled = 1 << 0,
    NSWindowStyleMaskNonactivatingPanel = 1 << 7
};

typedef enum NSBackingStoreType : NSUInteger {
    // Plain enumerated values, not flags, so exactly one is passed to initWithContentRect:.
    NSBackingStoreRetained = 0,
    NSBackingStoreNonretained = 1,
    NSBackingStoreBuffered = 2
} NSBackingStoreType;

typedef NSInteger NSWindowLevel;
// Levels are static const NSInteger, so every translation unit including this header gets its own
// internal copy.
static const NSWindowLevel NSNormalWindowLevel = 0;
static const NSWindowLevel NSFloatingWindowLevel = 3;
static const NSWindowLevel NSStatusWindowLevel = 25;

typedef NSUInteger NSWindowCollectionBehavior;
// Behavior flags are single bits joined with |. For example, CanJoinAllSpaces |
// FullScreenAuxiliary = 1 | 256 = 257.
enum : NSWindowCollectionBehavior {
    NSWindowCollectionBehaviorDefault = 0,
    NSWindowCollectionBehaviorCanJoinAllSpaces = 1 << 0,
    NSWindowCollectionBehaviorMoveToActiveSpace = 1 << 1,
    NSWindowCollectionBehaviorManaged = 1 << 2,
    NSWindowCollectionBehaviorTransient = 1 << 3,
    NSWindowCollectionBehaviorStationary = 1 << 4,
    NSWindowCollectionBehaviorIgnoresCycle = 1 << 6,
    NSWindowCollectionBehaviorFullScreenAuxiliary = 1 << 8
};

@interface NSWindow : NSResponder
- (instancetype)initWithContentRect:(NSRect)contentRect
                          styleMask:(NSWindowStyleMask)style
                            backing:(NSBackingStoreType)backingStoreType
                              defer:(BOOL)flag;
@property NSWindowLevel level;
@property(getter=isOpaque) BOOL opaque;
// null_resettable lets the setter take nil while the getter is still declared never to return nil.
@property(null_resettable, copy) NSColor* backgroundColor;
@property BOOL hasShadow;
@property BOOL ignoresMouseEvents;
@property NSWindowCollectionBehavior collectionBehavior;
@property(getter=isReleasedWhenClosed) BOOL releasedWhenClosed;
// __kindof NSView lets the result be assigned to a subclass pointer such as NSTextField* without a
// cast.
@property(nullable, strong) __kindof NSView* contentView;
@property(readonly) NSRect frame;
- (void)setFrameOrigin:(NSPoint)point;
- (void)orderFrontRegardless;
- (void)orderOut:(nullable id)sender;
@end

@interface NSPanel : NSWindow
@property(getter=isFloatingPanel) BOOL floatingPanel;
@property BOOL becomesKeyOnlyIfNeeded;
@property BOOL hidesOnDeactivate;
@end

// --- Menus and the status bar --------------------------------------------------------------
@interface NSMenu : NSObject
@end

static const CGFloat NSVariableStatusItemLength = -1;
static const CGFloat NSSquareStatusItemLength = -2;

@interface NSStatusBarButton : NSButton
@end

@interface NSStatusItem : NSObject
@property(readonly, nullable, strong) NSStatusBarButton* button;
@property(nullable, strong) NSMenu* menu;
@property CGFloat length;
// Read through isVisible and written through setVisible:.
@property(getter=isVisible) BOOL visible;
@end

@interface NSStatusBar : NSObject
@property(class, readonly, strong) NSStatusBar* systemStatusBar;
- (NSStatusItem*)statusItemWithLength:(CGFloat)length;
- (void)removeStatusItem:(NSStatusItem*)item;
@end
