// Names of the application's activity notifications, posted on the default notification centre (no object)
// by Application: did-become-active after the delegate's DidBecomeActive, will-resign-active after its
// WillResignActive, so that screens can follow the application's activity.
#pragma once

namespace PL {

inline constexpr const char* kApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* kApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";

}  // namespace PL
