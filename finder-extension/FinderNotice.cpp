/*
 * Tells the user through a desktop notification why a request was dropped, then logs the same
 * event. tell() is the whole path: texts() picks the wording for the reason, post() sends it over
 * the session bus and waits for the answer, and the outcome goes into the log line. A notification
 * that fails is only recorded, never retried.
 */
#include "finder-extension/FinderNotice.h"

#include <gio/gio.h>

#include "finder-extension/FinderLog.h"
#include "finder-extension/FinderSend.h"
#include "finder-extension/FinderText.h"

// Marks a text of a table for the translation files (looked up through
// FinderText at run time).
#define HALVERN_TABLE_TEXT(table, key, value) value

namespace halvern::FinderNotice {

namespace {

// A server answers at once; the limit only keeps a hung one from holding the
// file manager's helper.
constexpr int kNotifyTimeoutMs = 10000;

}  // namespace

Texts texts(Reason reason, const FinderText& text) {
    // The Chinese sentence serves as both lookup key and fallback, so changing its wording also
    // changes the key the translations must carry.
    const QString summary =
        QStringLiteral(HALVERN_TABLE_TEXT("FinderActions", "QOLMA 未处理所选项目", "QOLMA 未处理所选项目"));
    const QString body =
        reason == Reason::notApplicable
            ? QStringLiteral(HALVERN_TABLE_TEXT("FinderActions",
                                                "这个菜单项不适用于所选项目，因此没有执行任何操作。",
                                                "这个菜单项不适用于所选项目，因此没有执行任何操作。"))
            : QStringLiteral(HALVERN_TABLE_TEXT(
                  "FinderActions",
                  "所选项目位于移动存储或网络位置，而“在移动存储中开启右键菜单”已关闭。可在 QOLMA "
                  "的“设置”→“通用”→“文件管理器扩展”中开启。",
                  "所选项目位于移动存储或网络位置，而“在移动存储中开启右键菜单”已关闭。可在 QOLMA "
                  "的“设置”→“通用”→“文件管理器扩展”中开启。"));
    return {text.text(summary, summary), text.text(body, body)};
}

bool post(const Texts& texts) {
    // Asked first because GLib, given no bus address, may try to launch a bus of its own.
    if (!FinderSend::sessionBusConfigured()) return false;
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!connection) return false;
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("orvane-halvern"));
    g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(1));
    const char* const noActions[] = {nullptr};
    const QByteArray summary = texts.summary.toUtf8();
    const QByteArray body = texts.body.toUtf8();
    GError* error = nullptr;
    // Replacing id 0 requests a new notification, and the timeout -1 leaves its duration to the
    // server. g_variant_new takes over the finished hints, so they need no unref.
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "Notify",
        g_variant_new("(susss^as@a{sv}i)", "QOLMA", guint32(0), "orvane-halvern", summary.constData(),
                      body.constData(), noActions, g_variant_builder_end(&hints), gint32(-1)),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kNotifyTimeoutMs, nullptr, &error);
    g_object_unref(connection);
    g_clear_error(&error);
    // The call returns null on an error or timeout. The id in a successful reply is not needed and
    // is dropped with it.
    if (!reply) return false;
    g_variant_unref(reply);
    return true;
}

void tell(Reason reason, HalvernAction action, const FinderText& text) {
    // Posting comes before logging because the log line says whether the notification got through.
    const bool shown = post(texts(reason, text));
    if (reason == Reason::notApplicable)
        FinderLog::notApplicable(rawValue(action), shown);
    else
        FinderLog::refusedOnExternalVolume(rawValue(action), shown);
}

}  // namespace halvern::FinderNotice
