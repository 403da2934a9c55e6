// Syntax-check declarations of the ServiceManagement calls Voxlet uses: SMAppService, macOS 13
// and later (ServiceManagement/SMAppService.h).
#pragma once
#import <Foundation/Foundation.h>

// Status codes are plain NSInteger constants rather than a closed enum, so code that reads status
// compares it against these four values, 0 through 3.
typedef NSInteger SMAppServiceStatus;
enum : SMAppServiceStatus {
    SMAppServiceStatusNotRegistered = 0,
    SMAppServiceStatusEnabled = 1,
    SMAppServiceStatusRequiresApproval = 2,
    SMAppServiceStatusNotFound = 3
};

// The availability attribute lets the compiler flag any use of SMAppService on targets below macOS
// 13 that is not guarded by an availability check.
__attribute__((availability(macos, introduced = 13.0)))
@interface SMAppService : NSObject
@property(class, readonly) SMAppService* mainAppService;
+ (SMAppService*)loginItemServiceWithIdentifier:(NSString*)identifier;
- (BOOL)registerAndReturnError:(NSError* _Nullable* _Nullable)error;
- (BOOL)unregisterAndReturnError:(NSError* _Nullable* _Nullable)error;
@property(readonly) SMAppServiceStatus status;
+ (void)openSystemSettingsLoginItems;
@end
