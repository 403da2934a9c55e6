// Syntax-check declarations of the Core Animation layer properties Voxlet uses.
#pragma once
#import <Foundation/Foundation.h>

@interface CALayer : NSObject
@property CGFloat cornerRadius;
@property(nullable) CGColorRef backgroundColor;
@property BOOL masksToBounds;
@end
