// Syntax-check declarations of the Foundation classes Voxlet uses (Objective-C, 64-bit Apple
// silicon shapes: BOOL is bool, NSInteger is long).
#pragma once
#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>
#include <dispatch/dispatch.h>
#include <stddef.h>
#include <stdint.h>

// BOOL is bool, so YES and NO are bool casts of 1 and 0.
typedef bool BOOL;
#define YES ((BOOL)1)
#define NO ((BOOL)0)
#ifndef nil
#define nil nullptr
#endif
// NSInteger and NSUInteger are long-sized, and NSStringEncoding and the enumerators below use
// NSUInteger.
typedef long NSInteger;
typedef unsigned long NSUInteger;
typedef NSUInteger NSStringEncoding;
typedef double NSTimeInterval;
// NSUTF8StringEncoding is 4, the value passed to initWithBytes:length:encoding: and
// dataUsingEncoding:.
enum : NSStringEncoding { NSUTF8StringEncoding = 4 };

// NSPoint, NSSize and NSRect are the CG structs themselves, so values move between Foundation and
// CoreGraphics code with no conversion.
typedef CGPoint NSPoint;
typedef CGSize NSSize;
typedef CGRect NSRect;
// Fills every field in order. For example, NSMakeRect(10, 20, 200, 40) gives origin (10, 20) and
// size 200 × 40.
static inline NSRect NSMakeRect(CGFloat x, CGFloat y, CGFloat w, CGFloat h) {
    NSRect r;
    r.origin.x = x;
    r.origin.y = y;
    r.size.width = w;
    r.size.height = h;
    return r;
}
// Fills x then y. For example, NSMakePoint(5, 7) gives the point (5, 7).
static inline NSPoint NSMakePoint(CGFloat x, CGFloat y) {
    NSPoint p;
    p.x = x;
    p.y = y;
    return p;
}

// Forward declarations let NSString and the other classes be used in signatures before their
// interfaces appear.
@class NSString, NSError, NSArray, NSData;

// An empty protocol that the root class adopts and NSPasteboardWriting refines.
@protocol NSObject
@end

__attribute__((objc_root_class))
@interface NSObject <NSObject>
+ (instancetype)alloc;
+ (instancetype)new;
- (instancetype)init;
@end

@interface NSString : NSObject
+ (instancetype)stringWithUTF8String:(const char*)nullTerminatedCString;
- (nullable instancetype)initWithBytes:(const void*)bytes length:(NSUInteger)len encoding:(NSStringEncoding)encoding;
- (nullable instancetype)initWithUTF8String:(const char*)nullTerminatedCString;
- (nullable NSData*)dataUsingEncoding:(NSStringEncoding)encoding;
@property(readonly) NSUInteger length;
// UTF8String is nullable, so callers must allow for a nil C string.
@property(nullable, readonly) const char* UTF8String;
@end

@interface NSData : NSObject
+ (instancetype)dataWithBytes:(nullable const void*)bytes length:(NSUInteger)length;
@property(readonly) NSUInteger length;
@property(readonly) const void* bytes;
@end

@interface NSArray<__covariant ObjectType> : NSObject
+ (instancetype)arrayWithObjects:(const ObjectType _Nonnull[_Nonnull])objects count:(NSUInteger)cnt;
@property(readonly) NSUInteger count;
- (ObjectType)objectAtIndex:(NSUInteger)index;
- (ObjectType)objectAtIndexedSubscript:(NSUInteger)idx;
// firstObject is nullable and is nil for an empty array.
@property(nullable, readonly) ObjectType firstObject;
@end

@interface NSMutableArray<ObjectType> : NSArray<ObjectType>
+ (instancetype)arrayWithCapacity:(NSUInteger)numItems;
- (void)addObject:(ObjectType)anObject;
@end

@interface NSDictionary<__covariant KeyType, __covariant ObjectType> : NSObject
+ (instancetype)dictionaryWithObjects:(const ObjectType _Nonnull[_Nullable])objects
                              forKeys:(const KeyType _Nonnull[_Nullable])keys
                                count:(NSUInteger)cnt;
@end

@interface NSNumber : NSObject
+ (NSNumber*)numberWithBool:(BOOL)value;
@end

@interface NSError : NSObject
@property(readonly, copy) NSString* localizedDescription;
@end

@interface NSThread : NSObject
@property(class, readonly) BOOL isMainThread;
@end

@interface NSBundle : NSObject
@property(class, readonly, strong) NSBundle* mainBundle;
// bundleIdentifier is nullable, while resourcePath is declared non-null.
@property(nullable, readonly, copy) NSString* bundleIdentifier;
@property(readonly, copy) NSString* resourcePath;
@end

@interface NSUUID : NSObject
+ (instancetype)UUID;
// UUIDString is a copy property read from an instance made with +UUID.
@property(readonly, copy) NSString* UUIDString;
@end
