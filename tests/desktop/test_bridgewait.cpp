// The window while a call into the maker's library waits seconds for its host, on a real X display
// through the xcb platform: it answers the window manager's ping and repaints meanwhile, and what
// the operator types (and the window manager's close request) waits for the call to end. The host is a stand-in Wine
// that speaks frames and sleeps in the call, so the wait is the program's own wait for a host.
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <gmock/gmock.h>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

#include "app/BridgeWait.h"
#include "app/Main.h"
#include "device/wine/WineHost.h"
#include "support/FakeHostFrames.h"
#include "support/MockDeviceLibrary.h"
#include "support/ScriptedOperator.h"

using ::testing::_;
using ::testing::NiceMock;

namespace {

constexpr int32_t kH = 7;
constexpr int kCallSeconds = 12;

const char kSleepingHost[] = R"(#!/usr/bin/env python3
import os, struct, sys, time
args = sys.argv[1:]
if args[:1] == ['wineboot']:
    open(os.environ['WINEPREFIX'] + '/system.reg', 'w').close()
    sys.exit(0)
if args[:1] == ['reg']:
    sys.exit(0)
inp, out = sys.stdin.buffer, sys.stdout.buffer
while True:
    head = inp.read(4)
    if len(head) < 4:
        break
    body = inp.read(struct.unpack('<I', head)[0])
    if body.startswith(b'sleep '):
        time.sleep(float(body[6:]))
    reply = b'hi' if body == b'hello' else b'done'
    out.write(struct.pack('<I', len(reply)) + reply)
    out.flush()
)";

// A second client on the display, doing what a window manager and a keyboard would: pings the
// window, watches the root window for the answer, exposes the window, presses keys on it.
class DisplayClient {
  public:
    DisplayClient()
    {
        m_c = xcb_connect(nullptr, nullptr);
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        // Where a client answers a ping: the root window, to whoever selected its structure events.
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_c, m_root, XCB_CW_EVENT_MASK, &mask);
        m_protocols = atom("WM_PROTOCOLS");
        m_ping = atom("_NET_WM_PING");
        m_delete = atom("WM_DELETE_WINDOW");
        xcb_flush(m_c);
    }
    ~DisplayClient() { xcb_disconnect(m_c); }

    bool windowTakesPings(xcb_window_t w)
    {
        xcb_get_property_reply_t *r =
            xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, w, m_protocols, XCB_ATOM_ATOM, 0, 32), nullptr);
        bool found = false;
        if (r) {
            const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(r));
            for (int i = 0; i < xcb_get_property_value_length(r) / 4; ++i)
                found = found || atoms[i] == m_ping;
            free(r);
        }
        return found;
    }
    void ping(xcb_window_t w, uint32_t stamp) { protocolMessage(w, m_ping, stamp); }
    // Whether the answer to the ping with `stamp` has reached the root window.
    bool pongArrived(uint32_t stamp)
    {
        bool seen = false;
        while (xcb_generic_event_t *e = xcb_poll_for_event(m_c)) {
            if ((e->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
                const auto *m = reinterpret_cast<xcb_client_message_event_t *>(e);
                seen = seen || (m->window == m_root && m->type == m_protocols && m->data.data32[0] == m_ping &&
                                m->data.data32[1] == stamp);
            }
            free(e);
        }
        return seen;
    }
    // A window of another client laid over the area and taken away again: what lay under it is
    // exposed, and shows the cover's colour until its own client paints it again.
    void cover(int x, int y, int width, int height)
    {
        m_cover = xcb_generate_id(m_c);
        const uint32_t values[] = {0xFF00FFu, 1};
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_cover, m_root, int16_t(x), int16_t(y), uint16_t(width),
                          uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(m_c, m_cover);
        xcb_flush(m_c);
    }
    void uncover()
    {
        xcb_destroy_window(m_c, m_cover);
        xcb_flush(m_c);
    }
    // The pixel the display shows at a point of the screen.
    uint32_t pixel(int x, int y)
    {
        xcb_get_image_reply_t *r = xcb_get_image_reply(
            m_c, xcb_get_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, int16_t(x), int16_t(y), 1, 1, ~0u), nullptr);
        uint32_t value = 0;
        if (r) {
            std::memcpy(&value, xcb_get_image_data(r), std::min<size_t>(4, size_t(xcb_get_image_data_length(r))));
            free(r);
        }
        return value & 0xFFFFFFu;
    }
    void close(xcb_window_t w) { protocolMessage(w, m_delete, 0); }
    void key(xcb_window_t w, uint32_t keysym)
    {
        const uint8_t code = keycodeOf(keysym);
        for (uint8_t type : {uint8_t(XCB_KEY_PRESS), uint8_t(XCB_KEY_RELEASE)}) {
            xcb_key_press_event_t e{};
            e.response_type = type;
            e.detail = code;
            e.root = m_root;
            e.event = w;
            e.same_screen = 1;
            xcb_send_event(m_c, 1, w,
                           type == XCB_KEY_PRESS ? uint32_t(XCB_EVENT_MASK_KEY_PRESS)
                                                 : uint32_t(XCB_EVENT_MASK_KEY_RELEASE),
                           reinterpret_cast<const char *>(&e));
        }
        xcb_flush(m_c);
    }

  private:
    void protocolMessage(xcb_window_t w, xcb_atom_t protocol, uint32_t stamp)
    {
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = w;
        e.type = m_protocols;
        e.data.data32[0] = protocol;
        e.data.data32[1] = stamp;
        e.data.data32[2] = w;
        xcb_send_event(m_c, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&e));
        xcb_flush(m_c);
    }
    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *r =
            xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(r);
        return a;
    }
    uint8_t keycodeOf(uint32_t keysym)
    {
        const xcb_setup_t *setup = xcb_get_setup(m_c);
        const uint8_t first = setup->min_keycode;
        const uint8_t count = uint8_t(setup->max_keycode - first + 1);
        xcb_get_keyboard_mapping_reply_t *r =
            xcb_get_keyboard_mapping_reply(m_c, xcb_get_keyboard_mapping(m_c, first, count), nullptr);
        uint8_t code = 0;
        if (r) {
            const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(r);
            for (int i = 0; i < xcb_get_keyboard_mapping_keysyms_length(r) && !code; ++i)
                if (syms[i] == keysym)
                    code = uint8_t(first + i / r->keysyms_per_keycode);
            free(r);
        }
        return code;
    }

    xcb_connection_t *m_c = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_protocols = 0, m_ping = 0, m_delete = 0;
    xcb_window_t m_cover = 0;
};

// Counts what reached the program's widgets while the call ran.
class EventWatch : public QObject {
  public:
    bool eventFilter(QObject *target, QEvent *e) override
    {
        if (!target->isWidgetType())
            return false;
        if (inCall && (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease))
            ++keysDuringCall;
        if (e->type() == QEvent::Close) {
            ++(inCall ? closesDuringCall : closesAfter);
            e->ignore();
            return true; // the window stays for the rest of the test
        }
        return false;
    }
    bool inCall = false;
    int keysDuringCall = 0, closesDuringCall = 0, closesAfter = 0;
};

TEST(BridgeWait, WindowAnswersPingAndRepaintsWhileKeysWaitForTheCall)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string root = dir.path().toStdString();
    std::ofstream(root + "/wine") << kSleepingHost;
    ::chmod((root + "/wine").c_str(), 0755);
    HostPlan plan;
    plan.status = HostPlan::Status::Ready;
    plan.library = "/opt/maker/Tessaline.dll";
    plan.hostExe = root + "/tl310-dllhost-x86_64.exe";
    plan.prefix = root + "/prefix";
    plan.wine.loader = root + "/wine";
    HostFraming framing;
    framing.headerSize = 4;
    framing.frameLength = [](const uint8_t *h, size_t *total) {
        *total = 4 + (size_t(h[0]) | size_t(h[1]) << 8 | size_t(h[2]) << 16 | size_t(h[3]) << 24);
        return true;
    };
    framing.hello = frame("hello");
    WineHost host(plan, {}, framing);
    host.exchange(frame("ready"), "CallClock"); // started before the call that is measured

    ScriptedOperator user;
    NiceMock<MockDeviceLibrary> mock;
    EventWatch watch;
    std::vector<std::string> calls; // every call, and whether another was running at its start
    bool inside = false;
    ON_CALL(mock, ReadICCardEx(kH, _, _, _, _, _, _, _, _, _, _, _, _, _)).WillByDefault([&](auto...) {
        calls.push_back(inside ? "ReadICCardEx inside another" : "ReadICCardEx");
        const bool first = calls.size() == 1;
        inside = true;
        watch.inCall = first;
        host.exchange(frame(first ? "sleep " + std::to_string(kCallSeconds) : "sleep 0"), "ReadICCardEx");
        watch.inCall = false;
        inside = false;
        return false; // no card
    });

    TfrmMain w(mock, nullptr);
    w.DeviceSession.Handle = kH;
    w.actConnect->setEnabled(false);
    w.actDisConnect->setEnabled(true);
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    for (int i = 0; i < w.PageControl1->count(); ++i)
        if (w.PageControl1->widget(i)->isAncestorOf(w.btnReadInfo))
            w.PageControl1->setCurrentIndex(i);
    w.btnReadInfo->setFocus();
    QTest::qWait(100);
    ASSERT_TRUE(w.btnReadInfo->hasFocus());
    const xcb_window_t xw = xcb_window_t(w.winId());
    DisplayClient display;
    ASSERT_TRUE(display.windowTakesPings(xw));
    qApp->installEventFilter(&watch);
    // A point of the window, on the screen, near its bottom left corner (away from the hint that
    // the call shows).
    const QPoint spot = w.mapToGlobal(QPoint(30, w.height() - 30));
    uint32_t painted = 0xFF00FFu; // what the display shows there in the call, before the cover

    // One second into the call the desktop pings the window and lays another window over it, the
    // operator presses Space on the read button and asks the window manager to close the window;
    // half a second later the cover goes.
    BridgeWaitScope pumping;
    QElapsedTimer clock;
    qint64 pingSent = -1, pongAt = -1, uncovered = -1, repaintedAt = -1;
    QTimer probe;
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (!watch.inCall)
            return;
        if (pingSent < 0 && clock.elapsed() > 1000) {
            pingSent = clock.elapsed();
            painted = display.pixel(spot.x(), spot.y());
            display.ping(xw, 4242);
            display.cover(spot.x() - 20, spot.y() - 20, 40, 40);
            display.key(xw, ' ');
            display.close(xw);
        }
        if (pingSent >= 0 && pongAt < 0 && display.pongArrived(4242))
            pongAt = clock.elapsed();
        if (pingSent >= 0 && uncovered < 0 && clock.elapsed() > pingSent + 500) {
            uncovered = clock.elapsed();
            display.uncover();
        } else if (uncovered >= 0 && repaintedAt < 0 && display.pixel(spot.x(), spot.y()) == painted) {
            repaintedAt = clock.elapsed();
        }
    });
    probe.start();
    clock.start();
    TfrmMain::Execute(w.actReadCardInfo);
    const qint64 callMs = clock.elapsed();
    probe.stop();

    ASSERT_GE(pingSent, 0) << "the probe never ran during the call";
    EXPECT_GE(pongAt, 0) << "no answer to the ping during the call";
    EXPECT_NE(painted, 0xFF00FFu);
    EXPECT_GE(repaintedAt, 0) << "the uncovered part was not painted again during the call";
    EXPECT_EQ(watch.keysDuringCall, 0);
    EXPECT_EQ(watch.closesDuringCall, 0);
    EXPECT_EQ(calls, std::vector<std::string>{"ReadICCardEx"});
    std::printf("call %lld ms; ping answered %lld ms after it was sent; uncovered part painted %lld ms after\n",
                static_cast<long long>(callMs), static_cast<long long>(pongAt - pingSent),
                static_cast<long long>(repaintedAt - uncovered));

    // After the call the key reaches the button, whose action runs then, on its own.
    for (int i = 0; i < 200 && calls.size() < 2; ++i)
        QTest::qWait(10);
    EXPECT_EQ(calls, (std::vector<std::string>{"ReadICCardEx", "ReadICCardEx"}));
    // And so does the close request, in its turn.
    for (int i = 0; i < 200 && watch.closesAfter == 0; ++i)
        QTest::qWait(10);
    EXPECT_EQ(watch.closesAfter, 1);
    qApp->removeEventFilter(&watch);
}

} // namespace

int main(int argc, char **argv)
{
    // The wrapper starts the X server; this tier is about what the xcb platform does.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
