/*
 * Implements the host declared in PlainHost.h. The plug-in registers descriptors and timers with
 * RunLoop, and serve() polls those descriptors and fires due timers. Frame hands that loop to a
 * view through queryInterface and forwards the view's resize requests to the host window. Module
 * loads the bundle's library, enters it and takes its factory, and Instance builds a connected
 * component and controller from that factory. Instances must be destroyed before their Module,
 * because the Module's destructor unloads the code their objects run.
 */
#include "PlainHost.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <dlfcn.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

namespace obt::test
{
namespace
{
using Steinberg::FUnknownPrivate::iidEqual;

double nowMs()
{
    // A steady clock keeps the readings monotonic. Only differences between readings are used, so
    // the epoch does not matter.
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Adds a reference before handing the pointer out, because whoever calls queryInterface owns that
// reference and will release it. With Counted, the count never deletes anything.
template <typename Interface>
Steinberg::tresult hand (Interface* object, void** obj)
{
    object->addRef();
    *obj = object;
    return Steinberg::kResultOk;
}
} // namespace

//==============================================================================
void RunLoop::serve (int milliseconds)
{
    const double until = nowMs() + milliseconds;
    for (double now = nowMs(); now < until; now = nowMs())
    {
        // Shortens the poll to the earliest timer. For serve(50) with a timer due in 12 ms, poll
        // waits 12 ms; an overdue timer makes the wait 0.
        double wait = until - now;
        for (const auto& t : timers)
            wait = std::min (wait, std::max (0.0, t.due - now));

        // One descriptor may have several handlers, so each fd is polled once, and every matching
        // handler is called afterwards.
        std::vector<pollfd> fds;
        for (const auto& r : handlers)
            if (std::none_of (fds.begin(), fds.end(), [&] (const pollfd& p) { return p.fd == r.fd; }))
                fds.push_back ({ r.fd, POLLIN, 0 });
        ::poll (fds.data(), fds.size(), (int) std::ceil (wait));

        for (const auto& p : fds)
        {
            // Hang-up and error also count as ready, so a handler still gets called when its
            // connection closes.
            if ((p.revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                continue;
            // A handler may register or unregister while it runs, so each call is checked against the
            // registrations as they are then.
            const auto ready = registrations();
            // A handler registered twice for the same fd appears twice here, and so it is called
            // twice.
            for (const auto& r : ready)
                if (r.fd == p.fd && std::find (handlers.begin(), handlers.end(), r) != handlers.end())
                {
                    servedFds.insert (p.fd);
                    r.handler->onFDIsSet (p.fd);
                }
        }

        // The time is re-read because the descriptor handlers may have taken a while.
        now = nowMs();
        // An index is used rather than an iterator, so a timer that onTimer registers does not
        // invalidate the loop. Such a timer is due at least one interval later, so it does not
        // fire in this pass.
        for (size_t i = 0; i < timers.size(); ++i)
            if (timers[i].due <= now)
            {
                // Rescheduling counts from now, not from the old due time, so a late timer fires
                // once instead of catching up. With interval 100 and due 1000, serving at 1230
                // sets the next due time to 1330.
                timers[i].due = now + timers[i].interval;
                timers[i].handler->onTimer();
            }
    }
}

bool RunLoop::serveUntil (const std::function<bool()>& done, double seconds)
{
    const double until = nowMs() + seconds * 1000.0;
    while (! done())
    {
        if (nowMs() >= until)
            return false;
        // Because each round is 50 ms, done() is checked roughly every 50 ms. A timeout of 2
        // seconds therefore allows about 40 checks.
        serve (50);
    }
    return true;
}

Steinberg::tresult PLUGIN_API RunLoop::registerEventHandler (Steinberg::Linux::IEventHandler* handler,
                                                             Steinberg::Linux::FileDescriptor fd)
{
    // Rejected calls are counted too.
    ++callCount;
    if (handler == nullptr)
        return Steinberg::kInvalidArgument;
    // Duplicates are not filtered out.
    handlers.push_back ({ handler, fd });
    return Steinberg::kResultTrue;
}

Steinberg::tresult PLUGIN_API RunLoop::unregisterEventHandler (Steinberg::Linux::IEventHandler* handler)
{
    ++callCount;
    // Removes every registration of this handler, across all its descriptors. kInvalidArgument
    // means nothing was registered for it.
    const auto gone = std::erase_if (handlers, [&] (const Registration& r) { return r.handler == handler; });
    return gone > 0 ? Steinberg::kResultTrue : Steinberg::kInvalidArgument;
}

Steinberg::tresult PLUGIN_API RunLoop::registerTimer (Steinberg::Linux::ITimerHandler* handler,
                                                      Steinberg::Linux::TimerInterval milliseconds)
{
    ++callCount;
    // A zero interval would leave the timer due on every pass.
    if (handler == nullptr || milliseconds == 0)
        return Steinberg::kInvalidArgument;
    // The first firing comes one interval after registration.
    timers.push_back ({ handler, (double) milliseconds, nowMs() + (double) milliseconds });
    return Steinberg::kResultTrue;
}

Steinberg::tresult PLUGIN_API RunLoop::unregisterTimer (Steinberg::Linux::ITimerHandler* handler)
{
    ++callCount;
    const auto gone = std::erase_if (timers, [&] (const Timer& t) { return t.handler == handler; });
    return gone > 0 ? Steinberg::kResultTrue : Steinberg::kInvalidArgument;
}

Steinberg::tresult PLUGIN_API RunLoop::queryInterface (const Steinberg::TUID wanted, void** obj)
{
    if (iidEqual (wanted, Steinberg::Linux::IRunLoop_iid) || iidEqual (wanted, Steinberg::FUnknown_iid))
        return hand (static_cast<Steinberg::Linux::IRunLoop*> (this), obj);
    *obj = nullptr;
    return Steinberg::kNoInterface;
}

//==============================================================================
Frame::Frame (RunLoop& loop, std::function<void (int, int)> resize)
    : runLoop (loop), resizeWindow (std::move (resize))
{
}

Steinberg::tresult PLUGIN_API Frame::resizeView (Steinberg::IPlugView* view, Steinberg::ViewRect* newSize)
{
    if (view == nullptr || newSize == nullptr)
        return Steinberg::kInvalidArgument;
    // The host window is resized first. Then the view is told its new size, and the view's answer
    // is returned.
    resizeWindow (newSize->getWidth(), newSize->getHeight());
    return view->onSize (newSize);
}

Steinberg::tresult PLUGIN_API Frame::queryInterface (const Steinberg::TUID wanted, void** obj)
{
    if (iidEqual (wanted, Steinberg::IPlugFrame_iid) || iidEqual (wanted, Steinberg::FUnknown_iid))
        return hand (static_cast<Steinberg::IPlugFrame*> (this), obj);
    // A plug-in finds the run loop by asking its frame for IRunLoop, so the frame answers with the
    // shared loop.
    if (iidEqual (wanted, Steinberg::Linux::IRunLoop_iid))
        return hand (static_cast<Steinberg::Linux::IRunLoop*> (&runLoop), obj);
    *obj = nullptr;
    return Steinberg::kNoInterface;
}

//==============================================================================
Module::Module (const std::string& bundlePath)
{
    // "NAME.vst3/Contents/x86_64-linux/NAME.so"
    const auto bundle = std::filesystem::path (bundlePath);
    // The stem drops the extension. For example, "/x/Foo.vst3" becomes
    // "/x/Foo.vst3/Contents/x86_64-linux/Foo.so".
    const auto library = (bundle / "Contents" / "x86_64-linux" / bundle.stem()).string() + ".so";
    // RTLD_NOW resolves every symbol at load time, so an unresolved symbol fails here rather than
    // later, mid-test.
    handle = ::dlopen (library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        problem = "cannot load " + library + ": " + ::dlerror();
        return;
    }

    auto entry = reinterpret_cast<bool (*) (void*)> (::dlsym (handle, "ModuleEntry"));
    auto leave = reinterpret_cast<bool (*)()> (::dlsym (handle, "ModuleExit"));
    auto getFactory = reinterpret_cast<Steinberg::IPluginFactory* (*) ()> (::dlsym (handle, "GetPluginFactory"));
    if (entry == nullptr || leave == nullptr || getFactory == nullptr)
        problem = "the module lacks its entry points";
    else if (! entry (handle))
        problem = "ModuleEntry failed";
    else
    {
        // ModuleExit is kept only after ModuleEntry succeeded, so exit() never leaves a module
        // that was not entered.
        moduleExit = leave;
        pluginFactory = getFactory();
        if (pluginFactory == nullptr)
            problem = "the module gave no factory";
    }
}

// std::exchange clears each member before it is used, so a second call does nothing. The
// destructor relies on this when it calls exit() again. The factory is released before the module
// is left.
void Module::exit()
{
    if (pluginFactory != nullptr)
        std::exchange (pluginFactory, nullptr)->release();
    if (moduleExit != nullptr)
        std::exchange (moduleExit, nullptr)();
}

Module::~Module()
{
    exit();
    if (handle != nullptr)
        ::dlclose (handle);
}

//==============================================================================
Instance::Instance (Module& module)
{
    auto* factory = module.factory();
    if (factory == nullptr)
    {
        problem = "no factory";
        return;
    }

    Steinberg::TUID componentId {};
    bool found = false;
    // The first class with the audio-module category wins.
    for (Steinberg::int32 i = 0; i < factory->countClasses() && ! found; ++i)
    {
        Steinberg::PClassInfo info;
        if (factory->getClassInfo (i, &info) == Steinberg::kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
        {
            std::memcpy (componentId, info.cid, sizeof (Steinberg::TUID));
            found = true;
        }
    }

    Steinberg::TUID controllerId {};
    // Each step runs only if every earlier step succeeded, and problem records the first failure.
    // Pointers obtained before that failure stay set, and the destructor releases them.
    if (! found)
        problem = "the factory has no audio module class";
    else if (factory->createInstance (componentId, Steinberg::Vst::IComponent_iid, (void**) &component) != Steinberg::kResultOk
             || component == nullptr)
        problem = "the factory made no component";
    else if (component->initialize (nullptr) != Steinberg::kResultOk)
        problem = "the component did not initialise";
    else if (component->getControllerClassId (controllerId) != Steinberg::kResultOk)
        problem = "the component names no controller";
    else if (factory->createInstance (controllerId, Steinberg::Vst::IEditController_iid, (void**) &controller) != Steinberg::kResultOk
             || controller == nullptr)
        problem = "the factory made no controller";
    else if (controller->initialize (nullptr) != Steinberg::kResultOk)
        problem = "the controller did not initialise";
    else if (component->queryInterface (Steinberg::Vst::IConnectionPoint_iid, (void**) &componentPoint) != Steinberg::kResultOk
             || controller->queryInterface (Steinberg::Vst::IConnectionPoint_iid, (void**) &controllerPoint) != Steinberg::kResultOk)
        problem = "the component and controller cannot be connected";
    else
    {
        // The connection is made in both directions, so each side can send messages to the other.
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
    }
}

Instance::~Instance()
{
    // Disconnecting happens only when both points exist, which is the only case in which they were
    // connected.
    if (componentPoint != nullptr && controllerPoint != nullptr)
    {
        componentPoint->disconnect (controllerPoint);
        controllerPoint->disconnect (componentPoint);
    }
    // The connection points are released before the controller and component are terminated. After
    // that, the controller is shut down before the component.
    for (auto* point : { componentPoint, controllerPoint })
        if (point != nullptr)
            point->release();
    if (controller != nullptr)
    {
        controller->terminate();
        controller->release();
    }
    if (component != nullptr)
    {
        component->terminate();
        component->release();
    }
}

Steinberg::IPlugView* Instance::createView() const
{
    // Returns null whenever any setup step failed.
    return controller != nullptr && problem.empty() ? controller->createView (Steinberg::Vst::ViewType::kEditor) : nullptr;
}

//==============================================================================
bool isXConnection (int fd)
{
    sockaddr_un address {};
    socklen_t length = sizeof (address);
    // getpeername fails for anything that is not a connected socket, and only Unix-domain peers
    // are considered.
    if (::getpeername (fd, reinterpret_cast<sockaddr*> (&address), &length) != 0 || address.sun_family != AF_UNIX)
        return false;
    // "/tmp/.X11-unix/X<n>", as a path or (Linux) in the abstract namespace, where it starts with a zero byte
    const std::string path (address.sun_path, length - offsetof (sockaddr_un, sun_path));
    // A substring match accepts both the filesystem path and the abstract name, whose leading zero
    // byte is kept because the length comes from getpeername rather than from a terminator.
    return path.find (".X11-unix/X") != std::string::npos;
}
} // namespace obt::test
