// The macOS shell: an NSStatusItem whose title is text ("🎙 Voxlet"), carrying the Qt menu as
// its native menu; notifications through the UserNotifications framework; Qt's modal alerts.

#include "murmel/app/system_shell.h"

#import <AppKit/AppKit.h>
#import <UserNotifications/UserNotifications.h>

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMessageBox>
#include <QString>

#include <memory>

#include "murmel/app/state_texts.h"
#include "murmel/texts/texts.h"

/// Shows Voxlet's notifications also while Voxlet is the active application.
@interface VoxletNotificationPresenter : NSObject <UNUserNotificationCenterDelegate>
@end

@implementation VoxletNotificationPresenter
- (void)userNotificationCenter:(UNUserNotificationCenter*)center
       willPresentNotification:(UNNotification*)notification
         withCompletionHandler:(void (^)(UNNotificationPresentationOptions options))completionHandler {
    (void)center;
    (void)notification;
    completionHandler(UNNotificationPresentationOptionBanner);
}
@end

namespace murmel {
namespace {


NSString* to_ns(const std::string& text) {
    NSString* s = [[NSString alloc] initWithBytes:text.data() length:text.size() encoding:NSUTF8StringEncoding];
    return s != nil ? s : @"";
}

/// The status item, its menu and the notification center. Main thread.
class MacShell final : public SystemShell {
public:
    MacShell() : _menu(std::make_unique<QMenu>()) {
        _item = [NSStatusBar.systemStatusBar statusItemWithLength:NSVariableStatusItemLength];
        _item.menu = _menu->toNSMenu();  // Qt keeps the native menu in step with its actions
        show_state(IndicatorState::idle, false);
        _start_notifications();
    }

    ~MacShell() override {
        if (_item != nil) [NSStatusBar.systemStatusBar removeStatusItem:_item];
    }

    MacShell(const MacShell&) = delete;
    MacShell& operator=(const MacShell&) = delete;

    void show_state(IndicatorState state, bool named) override {
        if (_item.button != nil) _item.button.title = to_ns(status_title(state, named));
    }

    void set_last_title(const std::string& title) override {
        if (_last_item) _last_item->setText(QString::fromStdString(title));
    }

    void notify(const std::string& text) override {
        if (_center == nil) return;  // no bundle identifier: the framework cannot post
        try {
            UNMutableNotificationContent* content = [[UNMutableNotificationContent alloc] init];
            content.title = @"Voxlet";
            content.subtitle = @"";
            content.body = to_ns(text);
            UNNotificationRequest* request = [UNNotificationRequest requestWithIdentifier:NSUUID.UUID.UUIDString
                                                                                  content:content
                                                                                  trigger:nil];
            // Not allowed, or the user switched them off: dropped, as every notification failure.
            [_center addNotificationRequest:request withCompletionHandler:^(NSError* _Nullable){}];
        } catch (...) {
        }
    }

    void alert(const std::string& title, const std::string& text) override {
        QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(title), QString::fromStdString(text),
                        QMessageBox::Ok);
        box.exec();
    }

    QMenu& menu() override { return *_menu; }
    void set_last_item(QAction* item) override { _last_item = item; }

    void add_quit_item(std::function<void()> on_quit) override {
        _menu->addSeparator();
        QAction* quit = _menu->addAction(QString::fromUtf8(texts::MENU_QUIT));
        quit->setMenuRole(QAction::NoRole);  // stays in this menu
        QObject::connect(quit, &QAction::triggered, [on_quit = std::move(on_quit)] { on_quit(); });
    }

private:
    void _start_notifications() {
        // An unbundled process (a bare executable) makes the framework throw: no notifications.
        if (NSBundle.mainBundle.bundleIdentifier == nil) return;
        try {
            _center = [UNUserNotificationCenter currentNotificationCenter];
            _presenter = [[VoxletNotificationPresenter alloc] init];
            _center.delegate = _presenter;  // weak: the shell keeps the presenter alive
            [_center requestAuthorizationWithOptions:(UNAuthorizationOptionAlert | UNAuthorizationOptionSound)
                                   completionHandler:^(BOOL, NSError* _Nullable){}];
        } catch (...) {
            _center = nil;
        }
    }

    std::unique_ptr<QMenu> _menu;
    NSStatusItem* _item = nil;
    QAction* _last_item = nullptr;
    UNUserNotificationCenter* _center = nil;
    VoxletNotificationPresenter* _presenter = nil;
};

}  // namespace

std::unique_ptr<SystemShell> make_system_shell() { return std::make_unique<MacShell>(); }

}  // namespace murmel
