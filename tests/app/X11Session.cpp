/*
 * Drives and inspects an X display from outside the program under test, and starts and reaps child
 * processes. The session's methods share one Xlib connection, opened in the constructor, through
 * which they find windows, read properties, geometry and pixels, and send the messages that close
 * a window or drop files on it. X errors are swallowed, so a query about a vanished window shows
 * up as a failed or empty result. The free functions spawn a process and wait for its end;
 * closeProgram joins the two halves by asking a window to close and then waiting for its process.
 * The describe functions turn the state of windows and processes into text.
 */
#include "X11Session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cctype>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <vector>

// POSIX leaves this declaration to the program; startProgram passes these entries on to the child.
extern char** environ;

namespace
{
Display* asDisplay (void* d) { return static_cast<Display*> (d); }

/** Ignores errors about windows that vanish while the tree is walked. */
int ignoreErrors (Display*, XErrorEvent*) { return 0; }
} // namespace

X11Session::X11Session()
{
    // A null name means the display named by DISPLAY. The result is null when it cannot be opened;
    // the destructor and describe() allow for that, while the other methods need an open display.
    display = XOpenDisplay (nullptr);
    // The handler holds for the whole process, not just this connection. Xlib's default handler
    // would end the process at the first request for a window that has just been destroyed.
    XSetErrorHandler (ignoreErrors);
}

X11Session::~X11Session()
{
    if (display != nullptr)
        XCloseDisplay (asDisplay (display));
}

// Creates the names on the server where they do not exist yet. Atoms belong to the server and not
// to this connection, so another client that looks them up without creating them finds them while
// the session is open.
void X11Session::createWindowManagerAtoms()
{
    auto* d = asDisplay (display);

    for (auto* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING", "WM_STATE", "WM_CHANGE_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
        XInternAtom (d, name, False);

    XSync (d, False);
}

void X11Session::place (Window window, int x, int y)
{
    XMoveWindow (asDisplay (display), window, x, y);
    // Waits until the server has handled the request. A window manager may intercept the move, in
    // which case the window can reach its place later than this returns.
    XSync (asDisplay (display), False);
}

bool X11Session::staysViewable (Window window)
{
    // A starting program may replace its first native window with another; only a window that
    // is still there a moment later is the one to drive.
    auto* d = asDisplay (display);
    XSync (d, False);
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    XWindowAttributes attributes {};
    // A destroyed window makes the query return 0; one that is unmapped, or lies inside an
    // unmapped parent, is not IsViewable. Either one fails the check.
    return XGetWindowAttributes (d, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

// Polls until a viewable window has exactly this title and belongs to the process; a pid of 0
// accepts any owner. The deadline is checked only between rounds, and each matching candidate
// costs another 300 ms, so the call can outlast its timeout a little.
std::optional<X11Session::Window> X11Session::waitForWindow (pid_t pid, const std::string& title, std::chrono::milliseconds timeout)
{
    auto* d = asDisplay (display);
    const auto deadline = std::chrono::steady_clock::now() + timeout;

    while (std::chrono::steady_clock::now() < deadline)
    {
        // Under a window manager a top-level window lies inside the manager's frame.
        std::vector<::Window> windows;
        const auto addChildren = [&] (::Window of) {
            ::Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            // If the window has vanished the query fails and count stays 0, so nothing is added.
            XQueryTree (d, of, &root, &parent, &children, &count);
            windows.insert (windows.end(), children, children + count);
            XFree (children);
        };
        addChildren (DefaultRootWindow (d));
        // The number of top-level windows is fixed before the loop, as addChildren lengthens the
        // list it runs over. With 3 windows under the root, entries 0 to 2 are expanded and their
        // children follow from entry 3 on; those are not expanded in turn.
        for (size_t i = 0, frames = windows.size(); i < frames; ++i)
            addChildren (windows[i]);

        for (auto w : windows)
        {
            XWindowAttributes attributes {};

            if (! XGetWindowAttributes (d, w, &attributes) || attributes.map_state != IsViewable)
                continue;

            const auto windowName = getStringProperty (w, "WM_NAME");

            // A window without the property gives an empty optional, which equals no pid, so it is
            // passed over unless any owner will do.
            const auto ownedBy = pid == 0 || getCardinalProperty (w, "_NET_WM_PID") == static_cast<unsigned long> (pid);

            // staysViewable comes last because it sleeps; windows with another owner or title
            // never reach it.
            if (ownedBy && windowName == title && staysViewable (w))
                return w;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }

    return std::nullopt;
}

X11Session::Window X11Session::getRootWindow()
{
    return DefaultRootWindow (asDisplay (display));
}

X11Session::Window X11Session::getInputFocus()
{
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus (asDisplay (display), &focus, &revert);
    // None is 0 and PointerRoot is 1: both are special focus values and not windows, so both are
    // given as 0.
    return focus > PointerRoot ? focus : 0;
}

X11Session::Geometry X11Session::getGeometry (Window window)
{
    auto* d = asDisplay (display);
    XWindowAttributes attributes {};
    XGetWindowAttributes (d, window, &attributes);
    int x = 0, y = 0;
    ::Window child = 0;
    // The position in the attributes is relative to the parent, which under a window manager is
    // often the frame. Translating the window's own origin gives its place on the screen.
    XTranslateCoordinates (d, window, DefaultRootWindow (d), 0, 0, &x, &y, &child);
    return { x, y, attributes.width, attributes.height };
}

// Compares the geometry every 200 ms and needs five equal readings in a row; any change starts the
// count again. After 100 rounds, about 20 seconds, it returns the last reading all the same, so
// the caller cannot tell a settled window from one that never settled. A window that stays at 0,0
// takes the full time.
X11Session::Geometry X11Session::waitForSettledGeometry (Window window)
{
    const auto same = [] (const Geometry& a, const Geometry& b) { return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height; };

    // Settled: a second unchanged, and away from the origin where a new window first shows.
    auto previous = getGeometry (window);
    int unchanged = 0;

    for (int i = 0; i < 100 && unchanged < 5; ++i)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        const auto current = getGeometry (window);
        unchanged = same (current, previous) && (current.x != 0 || current.y != 0) ? unchanged + 1 : 0;
        previous = current;
    }

    return previous;
}

X11Session::SizeLimits X11Session::getSizeLimits (Window window)
{
    XSizeHints hints {};
    long supplied = 0;
    SizeLimits limits;

    if (! XGetWMNormalHints (asDisplay (display), window, &hints, &supplied))
        return limits;

    // The hints carry a size only where its flag is set; without the flag the limit stays as
    // SizeLimits starts out.
    if ((hints.flags & PMinSize) != 0)
        limits.minimum = std::make_pair (hints.min_width, hints.min_height);
    if ((hints.flags & PMaxSize) != 0)
        limits.maximum = std::make_pair (hints.max_width, hints.max_height);
    return limits;
}

// Takes a property of any type, so both STRING and UTF8_STRING names are read. The length of 1024
// counts 32-bit units, so text beyond 4096 bytes is cut off. A property that exists but is empty
// gives an empty string, not nullopt.
std::optional<std::string> X11Session::getStringProperty (Window window, const char* name)
{
    auto* d = asDisplay (display);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, remaining = 0;
    unsigned char* data = nullptr;

    // Asking for a property the window does not have still succeeds; only the type None tells that
    // it is absent.
    if (XGetWindowProperty (d, window, XInternAtom (d, name, False), 0, 1024, False, AnyPropertyType, &type, &format, &items, &remaining, &data) != Success
        || type == None)
        return std::nullopt;

    std::string value (reinterpret_cast<const char*> (data), items);
    XFree (data);
    return value;
}

// Gives an empty list when the property is absent, has another type or is not made of 32-bit
// items, so callers cannot tell these from a property with no items. Items beyond maximumItems are
// left out.
std::vector<unsigned long> X11Session::get32BitProperty (Window window, const char* name, unsigned long type, long maximumItems)
{
    auto* d = asDisplay (display);
    Atom actualType = 0;
    int format = 0;
    unsigned long items = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;

    // Xlib hands 32-bit items over as longs, whatever the size of a long.
    if (XGetWindowProperty (d, window, XInternAtom (d, name, False), 0, maximumItems, False, type, &actualType, &format, &items, &remaining, &data) == Success
        && format == 32 && (type == AnyPropertyType || actualType == type))
        values.assign (reinterpret_cast<unsigned long*> (data), reinterpret_cast<unsigned long*> (data) + items);

    XFree (data);
    return values;
}

std::vector<std::string> X11Session::getAtomListProperty (Window window, const char* name)
{
    std::vector<std::string> names;

    for (const auto atom : get32BitProperty (window, name, XA_ATOM, 1024))
    {
        auto* atomName = XGetAtomName (asDisplay (display), atom);
        names.emplace_back (atomName);
        XFree (atomName);
    }

    return names;
}

std::vector<X11Session::Window> X11Session::getWindowListProperty (Window window, const char* name)
{
    return get32BitProperty (window, name, XA_WINDOW, 1024);
}

bool X11Session::isViewable (Window window)
{
    XWindowAttributes attributes {};
    return XGetWindowAttributes (asDisplay (display), window, &attributes) != 0 && attributes.map_state == IsViewable;
}

X11Session::Window X11Session::getSelectionOwner (const char* selection)
{
    auto* d = asDisplay (display);
    // None, which is 0, when nobody owns the selection.
    return XGetSelectionOwner (d, XInternAtom (d, selection, False));
}

// The root window names a check window, and that window must name itself in the same property. A
// manager that died can leave the root's entry behind, but its check window is gone, so the second
// lookup finds nothing and the answer is false.
bool X11Session::hasWindowManager()
{
    const auto check = getCardinalProperty (getRootWindow(), "_NET_SUPPORTING_WM_CHECK");
    return check.has_value() && getCardinalProperty (*check, "_NET_SUPPORTING_WM_CHECK") == check;
}

// A window of 0, as getSelectionOwner gives for a selection without an owner, only causes an
// ignored X error: the count stays 0 and the answer is false.
bool X11Session::hasProperty (Window window, const char* name)
{
    auto* d = asDisplay (display);
    int count = 0;
    auto* atoms = XListProperties (d, window, &count);
    const auto wanted = XInternAtom (d, name, False);
    bool found = false;

    for (int i = 0; i < count; ++i)
        found = found || atoms[i] == wanted;

    XFree (atoms);
    return found;
}

// Gives the pixels row by row, so the one at (x, y) within the area is at index y * width + x. The
// result is empty when the image cannot be had.
std::vector<std::uint32_t> X11Session::readScreen (Geometry area)
{
    auto* d = asDisplay (display);
    const auto screen = getGeometry (getRootWindow());

    // XGetImage fails for a root window area that is not wholly on the screen, so such an area is
    // turned down first.
    if (area.width <= 0 || area.height <= 0 || area.x < 0 || area.y < 0 || area.x + area.width > screen.width || area.y + area.height > screen.height)
        return {};

    auto* image = XGetImage (d, getRootWindow(), area.x, area.y, static_cast<unsigned int> (area.width), static_cast<unsigned int> (area.height), AllPlanes, ZPixmap);

    if (image == nullptr)
        return {};

    std::vector<std::uint32_t> pixels;
    pixels.reserve (static_cast<size_t> (area.width * area.height));

    // The server's visual is 24-bit true colour, its masks those of 0xRRGGBB.
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x)
            pixels.push_back (static_cast<std::uint32_t> (XGetPixel (image, x, y)) & 0xFFFFFFu);

    XDestroyImage (image);
    return pixels;
}

// Asks the window to close, as a window manager does for its close button. The program decides
// what to do with the message, and this does not wait for it.
void X11Session::sendDeleteWindow (Window window)
{
    auto* d = asDisplay (display);
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long> (XInternAtom (d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    XSendEvent (d, window, False, NoEventMask, &event);
    XFlush (d);
}

namespace
{
/** A path as a file URI: every byte but the unreserved ones and "/" percent-encoded. */
std::string fileUriOf (const std::string& path)
{
    std::string uri = "file://";
    for (const auto c : path)
    {
        // A plain char may be negative for bytes above 127, which isalnum does not accept and
        // which would spoil the shift and the table index below.
        const auto byte = static_cast<unsigned char> (c);
        if (std::isalnum (byte) != 0 || std::string ("/-._~").find (c) != std::string::npos)
            uri += c;
        else
        {
            constexpr auto hex = "0123456789ABCDEF";
            // One digit for each half of the byte: a space, 0x20, becomes %20, and 0xC3 gives
            // hex[12] and hex[3], so %C3.
            uri += { '%', hex[byte >> 4], hex[byte & 15] };
        }
    }
    return uri;
}
} // namespace

// Plays the source's side of an XDND drag: announce the files, give a position on the screen, drop
// once the target has answered, hand over the list when asked, and wait for the target to finish.
// Returns "dropped" on success, otherwise a sentence that tells how far it came within 10 seconds.
std::string X11Session::dropFiles (Window target, int screenX, int screenY, const std::vector<std::string>& paths)
{
    auto* d = asDisplay (display);
    const auto atom = [d] (const char* name) { return XInternAtom (d, name, False); };
    // Never mapped, so it does not show. It exists to own the selection and to receive the
    // target's replies.
    const auto source = XCreateSimpleWindow (d, DefaultRootWindow (d), -10, -10, 1, 1, 0, 0, 0);
    XSetSelectionOwner (d, atom ("XdndSelection"), source, CurrentTime);

    const auto send = [&] (const char* type, long l1, long l2, long l3, long l4) {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = target;
        event.xclient.message_type = atom (type);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long> (source);
        event.xclient.data.l[1] = l1;
        event.xclient.data.l[2] = l2;
        event.xclient.data.l[3] = l3;
        event.xclient.data.l[4] = l4;
        XSendEvent (d, target, False, NoEventMask, &event);
        XFlush (d);
    };

    std::string uris;
    // In a text/uri-list each entry ends with CR and LF, the last one too.
    for (const auto& path : paths)
        uris += fileUriOf (path) + "\r\n";

    const auto uriList = atom ("text/uri-list");
    // The top byte holds the protocol version, 3. The lowest bit is clear, which says that the
    // offered types are in the message itself; there is one, and the other two places are 0.
    send ("XdndEnter", 3L << 24, static_cast<long> (uriList), 0, 0);
    // The position is packed with x in the upper 16 bits and y in the lower: 300,200 becomes 300 *
    // 65536 + 200 = 19661000.
    send ("XdndPosition", 0, (static_cast<long> (screenX) << 16) | screenY, CurrentTime, static_cast<long> (atom ("XdndActionCopy")));

    // The target answers the position, asks for the files once they are dropped, and says when
    // it has taken them.
    std::string outcome = "the window did not answer the drag";
    bool dropped = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);

    while (std::chrono::steady_clock::now() < deadline && outcome != "dropped")
    {
        // XNextEvent blocks while the queue is empty, which would let a silent target hold the
        // loop past its deadline.
        if (XPending (d) == 0)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
            continue;
        }

        XEvent event {};
        XNextEvent (d, &event);

        // A target may send more than one status; only the first is answered with a drop.
        if (event.type == ClientMessage && event.xclient.message_type == atom ("XdndStatus") && ! dropped)
        {
            dropped = true;
            outcome = "the window took no files";
            send ("XdndDrop", 0, CurrentTime, 0, 0);
        }
        else if (event.type == SelectionRequest)
        {
            const auto& request = event.xselectionrequest;
            // The list has to be on the requestor's property before the notification goes out,
            // since the requestor reads it on that event.
            XChangeProperty (d, request.requestor, request.property, uriList, 8, PropModeReplace, reinterpret_cast<const unsigned char*> (uris.data()), static_cast<int> (uris.size()));
            XEvent notify {};
            notify.xselection.type = SelectionNotify;
            notify.xselection.requestor = request.requestor;
            notify.xselection.selection = request.selection;
            notify.xselection.target = request.target;
            notify.xselection.property = request.property;
            notify.xselection.time = request.time;
            XSendEvent (d, request.requestor, False, NoEventMask, &notify);
            XFlush (d);
        }
        else if (event.type == ClientMessage && event.xclient.message_type == atom ("XdndFinished"))
        {
            outcome = "dropped";
        }
    }

    // Destroying the owner window also gives up the selection.
    XDestroyWindow (d, source);
    XSync (d, False);
    return outcome;
}

// Accepts any 32-bit type, so it reads window ids as well as numbers. It asks for one item, so a
// longer list gives its first.
std::optional<unsigned long> X11Session::getCardinalProperty (Window window, const char* name)
{
    const auto values = get32BitProperty (window, name, AnyPropertyType, 1);
    return values.size() == 1 ? std::optional (values.front()) : std::nullopt;
}

namespace
{
std::string hex (unsigned long id)
{
    std::ostringstream text;
    text << "0x" << std::hex << id;
    return text.str();
}
} // namespace

std::string X11Session::describeWindow (Window window)
{
    auto* d = asDisplay (display);
    XWindowAttributes attributes {};

    if (XGetWindowAttributes (d, window, &attributes) == 0)
        return hex (window) + " (gone)";

    const auto name = getStringProperty (window, "WM_NAME");
    const auto pid = getCardinalProperty (window, "_NET_WM_PID");
    // Indexed by map_state, in the order of Xlib's values: IsUnmapped is 0, IsUnviewable 1 and
    // IsViewable 2.
    const char* states[] = { "unmapped", "unviewable", "viewable" };
    const auto area = getGeometry (window);
    return hex (window) + (name ? " \"" + *name + "\"" : std::string (" (no name)")) + (pid ? " pid " + std::to_string (*pid) : std::string())
           + " " + states[attributes.map_state] + (attributes.override_redirect ? " override-redirect" : "") + " " + std::to_string (area.width) + "x"
           + std::to_string (area.height) + " at " + std::to_string (area.x) + "," + std::to_string (area.y);
}

// Appends a line for each window worth naming, down to three levels below the root, indented by 2,
// 4 and 6 spaces. The line count is shared by all levels of the recursion and stops the listing at
// 120.
void X11Session::describeTree (Window window, int depth, std::string& text, int& lines)
{
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;

    if (XQueryTree (asDisplay (display), window, &root, &parent, &children, &count) == 0)
        return;

    // The top of the stack first, as a user sees it.
    for (auto i = static_cast<int> (count); --i >= 0 && lines < 120;)
    {
        XWindowAttributes attributes {};
        XGetWindowAttributes (asDisplay (display), children[i], &attributes);

        // Every named or owned window, and what shows at the top: a frame, a pop-up. The rest
        // are the toolkits' and the window manager's helpers and the frames' edges.
        if ((depth == 0 && attributes.map_state == IsViewable) || getStringProperty (children[i], "WM_NAME") || getCardinalProperty (children[i], "_NET_WM_PID"))
        {
            text += '\n';
            text.append (static_cast<size_t> (2 * depth + 2), ' ');
            text += describeWindow (children[i]);
            ++lines;
        }

        // Also done for a window that was left out above, as a named window can lie inside an
        // unnamed one.
        if (depth < 2)
            describeTree (children[i], depth + 1, text, lines);
    }

    XFree (children);
}

std::string X11Session::describe()
{
    auto* d = asDisplay (display);

    // Must come before any other call, since a description is also wanted when the display could
    // not be opened.
    if (d == nullptr)
        return "no X display";

    const auto root = getRootWindow();
    std::string text = "X display " + std::string (DisplayString (d)) + "; the keyboard focus is on "
                       + (getInputFocus() != 0 ? describeWindow (getInputFocus()) : std::string ("no window"));

    // Read apart from hasWindowManager(), so that an entry left by an earlier manager can be told
    // from no entry at all.
    const auto wmCheck = getCardinalProperty (root, "_NET_SUPPORTING_WM_CHECK");
    if (hasWindowManager())
        text += "\nwindow manager: " + getStringProperty (*wmCheck, "_NET_WM_NAME").value_or ("unnamed") + ", its check window " + describeWindow (*wmCheck);
    else if (wmCheck.has_value())
        text += "\nwindow manager: none running; the root window still names the check window of an earlier one, " + describeWindow (*wmCheck);
    else
        text += "\nwindow manager: none";
    text += "\nselection owners:";
    for (auto* selection : { "WM_S0", "_XSETTINGS_S0", "CLIPBOARD", "PRIMARY" })
    {
        const auto owner = XGetSelectionOwner (d, XInternAtom (d, selection, False));
        text += std::string (" ") + selection + "=" + (owner != None ? hex (owner) : "none");
    }

    text += "\nroot window properties:";
    int count = 0;
    auto* atoms = XListProperties (d, root, &count);
    for (int i = 0; i < count; ++i)
    {
        auto* atomName = XGetAtomName (d, atoms[i]);
        text += std::string (" ") + atomName;
        XFree (atomName);
    }
    XFree (atoms);

    const auto clients = getWindowListProperty (root, "_NET_CLIENT_LIST");
    text += "\nthe window manager's clients:" + std::string (clients.empty() ? " none" : "");
    for (auto client : clients)
        text += "\n  " + describeWindow (client);

    text += "\nwindows, topmost first:";
    int lines = 0;
    describeTree (root, 0, text, lines);
    return text;
}

// Starts the program without waiting for it and gives its pid, or -1 if it could not be started.
// The caller has to reap it, as waitForExit and runCommand do. There must be at least one
// argument, the program's name. An empty outputPath leaves the child's output where this process
// writes its own.
pid_t startProgram (const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment, const std::string& outputPath, bool asGroupLeader)
{
    std::vector<char*> argv, envp;

    // The pointers borrow from the caller's strings, which outlive the spawn call. The cast is
    // needed because posix_spawnp takes its strings as non-const.
    for (const auto& a : arguments)
        argv.push_back (const_cast<char*> (a.c_str()));
    argv.push_back (nullptr);

    // The extra entries come before the inherited ones because getenv commonly returns the first
    // match: an extra HOME=/tmp/a wins over the inherited HOME.
    for (const auto& e : extraEnvironment)
        envp.push_back (const_cast<char*> (e.c_str()));
    for (auto** e = environ; *e != nullptr; ++e)
        envp.push_back (*e);
    envp.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    if (! outputPath.empty())
    {
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, outputPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        // The actions run in the order they are added, so stderr joins the file that stdout has
        // just been pointed at.
        posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);
    }

    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    if (asGroupLeader)
    {
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP);
        // Group 0 means a new group with the child's own pid as its id, so a signal to that group
        // also reaches the processes the child starts in it.
        posix_spawnattr_setpgroup (&attributes, 0);
    }

    pid_t pid = -1;
    const auto started = posix_spawnp (&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) == 0;
    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);
    return started ? pid : -1;
}

std::string describeProcess (pid_t pid)
{
    siginfo_t info {};

    // WNOWAIT leaves an ended process to be reaped by whoever waits for it.
    if (pid <= 0 || waitid (P_PID, static_cast<id_t> (pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return "gone";
    // With WNOHANG a child that has not ended leaves si_pid at 0.
    if (info.si_pid == 0)
        return "running";
    if (info.si_code == CLD_EXITED)
        return "ended with status " + std::to_string (info.si_status);
    return "killed by signal " + std::to_string (info.si_status);
}

// Waits for the command without a time limit. Returns its exit status, or -1 if it could not be
// started or was ended by a signal.
int runCommand (const std::vector<std::string>& arguments)
{
    const auto pid = startProgram (arguments);
    int status = 0;
    return pid > 0 && waitpid (pid, &status, 0) == pid && WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}

// Polls every 20 ms. nullopt stands for a timeout as well as for an end by a signal, so a value
// means that the program exited by itself.
std::optional<int> waitForExit (pid_t pid, std::chrono::milliseconds timeout, bool killAtTimeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;

    while (std::chrono::steady_clock::now() < deadline)
    {
        int status = 0;

        if (waitpid (pid, &status, WNOHANG) == pid)
            return WIFEXITED (status) ? std::optional<int> (WEXITSTATUS (status)) : std::nullopt;

        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }

    if (killAtTimeout)
    {
        kill (pid, SIGKILL);
        // Reaps the killed process so that it does not stay behind as a zombie.
        waitpid (pid, nullptr, 0);
    }

    return std::nullopt;
}

// Asks up to three times and waits 7 seconds after each request, so a program that never reacts
// takes about 21 seconds. Only the last wait kills it, and the result is then nullopt.
std::optional<int> closeProgram (X11Session& x11, X11Session::Window window, pid_t pid)
{
    std::optional<int> exitStatus;

    for (int attempt = 0; attempt < 3 && ! exitStatus.has_value(); ++attempt)
    {
        x11.sendDeleteWindow (window);
        exitStatus = waitForExit (pid, std::chrono::seconds (7), attempt == 2);
    }

    return exitStatus;
}
