// macOS: the application's own login item through SMAppService (macOS 13 and later). On older
// systems the entry is not offered. A login item the user still has to allow in System Settings
// counts as off; registering opens that page of System Settings then.

#import <Foundation/Foundation.h>
#import <ServiceManagement/ServiceManagement.h>

#include <stdexcept>
#include <string>

#include "murmel/app/autostart.h"

namespace murmel {
namespace {

std::string describe(NSError* error) {
    return error ? std::string(error.localizedDescription.UTF8String) : std::string("unknown error");
}

class LoginItemAutostart final : public Autostart {
public:
    bool available() const override {
        if (@available(macOS 13.0, *)) return true;
        return false;
    }

    bool enabled() const override {
        if (@available(macOS 13.0, *)) return SMAppService.mainAppService.status == SMAppServiceStatusEnabled;
        return false;
    }

    void set_enabled(bool on) override {
        if (@available(macOS 13.0, *)) {
            SMAppService* service = SMAppService.mainAppService;
            NSError* error = nil;
            if (on) {
                if (![service registerAndReturnError:&error])
                    throw std::runtime_error("cannot add the login item: " + describe(error));
                if (service.status == SMAppServiceStatusRequiresApproval) [SMAppService openSystemSettingsLoginItems];
            } else if (service.status != SMAppServiceStatusNotRegistered) {
                if (![service unregisterAndReturnError:&error])
                    throw std::runtime_error("cannot remove the login item: " + describe(error));
            }
            return;
        }
        throw std::runtime_error("login items need macOS 13 or later");
    }
};

}  // namespace

std::unique_ptr<Autostart> make_autostart(const std::filesystem::path&) {
    return std::make_unique<LoginItemAutostart>();
}

}  // namespace murmel
