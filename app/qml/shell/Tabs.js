.pragma library
// The five tabs, always in this order.
var tabs = [
    { destination: "/chats", labelKey: "chats", key: "nav-chats", icon: "chats" },
    { destination: "/calls", labelKey: "callNotificationChannel", key: "nav-calls", icon: "calls" },
    { destination: "/contacts", labelKey: "contacts", key: "nav-contacts", icon: "contacts" },
    { destination: "/profile", labelKey: "profileTitle", key: "nav-profile", icon: "profile" },
    { destination: "/settings", labelKey: "settings", key: "nav-settings", icon: "settings" }
]
