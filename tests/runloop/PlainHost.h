#pragma once

// A host of our own that talks to a VST3 bundle through nothing but the SDK's interfaces, the way a Linux DAW
// does: it loads the module, makes instances from its factory, and gives the plug-in's views a frame whose
// run loop it serves itself. Unlike a framework's host, every call the plug-in makes into the run loop is
// seen here.

#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The SDK's interfaces declare no destructor: objects are released, never deleted through them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace obt::test
{
/** The reference counting of an object the test owns: counted for the record, never deleting. */
class Counted
{
protected:
    std::atomic<Steinberg::uint32> references { 1 };
};

/** A host's run loop on Linux: the plug-in registers event handlers for its file descriptors (its X
    connection, its message queue) and timers; serve() calls them when a descriptor is ready or a timer is
    due. Handlers are kept as plain pointers: a handler left registered is a fault to report, not to call. */
class RunLoop final : public Steinberg::Linux::IRunLoop, private Counted
{
public:
    struct Registration
    {
        Steinberg::Linux::IEventHandler* handler = nullptr;
        int fd = -1;
        bool operator== (const Registration&) const = default;
    };

    /** Runs the loop for about `milliseconds`. */
    void serve (int milliseconds);

    /** Serves until `done` holds (checked every 50 ms) or `seconds` have passed; false on timeout. */
    bool serveUntil (const std::function<bool()>& done, double seconds);

    std::vector<Registration> registrations() const { return handlers; }

    /** The descriptors whose handlers were called since the last forgetServed(). */
    const std::set<int>& served() const { return servedFds; }
    void forgetServed() { servedFds.clear(); }

    /** How many times the plug-in has called the loop (registering or unregistering anything). */
    int calls() const { return callCount; }

    Steinberg::tresult PLUGIN_API registerEventHandler (Steinberg::Linux::IEventHandler* handler,
                                                        Steinberg::Linux::FileDescriptor fd) override;
    Steinberg::tresult PLUGIN_API unregisterEventHandler (Steinberg::Linux::IEventHandler* handler) override;
    Steinberg::tresult PLUGIN_API registerTimer (Steinberg::Linux::ITimerHandler* handler,
                                                 Steinberg::Linux::TimerInterval milliseconds) override;
    Steinberg::tresult PLUGIN_API unregisterTimer (Steinberg::Linux::ITimerHandler* handler) override;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID wanted, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return ++references; }
    Steinberg::uint32 PLUGIN_API release() override { return --references; }

private:
    struct Timer
    {
        Steinberg::Linux::ITimerHandler* handler = nullptr;
        double interval = 0, due = 0;   // milliseconds
    };

    std::vector<Registration> handlers;
    std::vector<Timer> timers;
    std::set<int> servedFds;
    int callCount = 0;
};

/** The frame a view sits in: it resizes the host's window when the view asks and hands out the run loop. */
class Frame final : public Steinberg::IPlugFrame, private Counted
{
public:
    Frame (RunLoop& loop, std::function<void (int width, int height)> resizeWindow);

    Steinberg::tresult PLUGIN_API resizeView (Steinberg::IPlugView* view, Steinberg::ViewRect* newSize) override;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID wanted, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return ++references; }
    Steinberg::uint32 PLUGIN_API release() override { return --references; }

private:
    RunLoop& runLoop;
    std::function<void (int, int)> resizeWindow;
};

#pragma GCC diagnostic pop

/** The bundle's module: loaded, entered and its factory taken; exited and unloaded on destruction. */
class Module
{
public:
    explicit Module (const std::string& bundlePath);
    ~Module();
    Module (const Module&) = delete;
    Module& operator= (const Module&) = delete;

    /** Empty when the module is ready; what went wrong otherwise. */
    const std::string& error() const { return problem; }

    Steinberg::IPluginFactory* factory() const { return pluginFactory; }

    /** Releases the factory and leaves the module's entry, as a host does right before unloading it;
        the destructor then unloads it. */
    void exit();

private:
    void* handle = nullptr;
    Steinberg::IPluginFactory* pluginFactory = nullptr;
    bool (*moduleExit)() = nullptr;
    std::string problem;
};

/** One instance of the bundle's instrument: its component and its edit controller, connected. */
class Instance
{
public:
    explicit Instance (Module& module);
    ~Instance();
    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    const std::string& error() const { return problem; }

    /** A new editor view (owned by the caller, released with release()), or null. */
    Steinberg::IPlugView* createView() const;

private:
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;
    Steinberg::Vst::IConnectionPoint* componentPoint = nullptr;
    Steinberg::Vst::IConnectionPoint* controllerPoint = nullptr;
    std::string problem;
};

/** True when the file descriptor is a connection to an X server. */
bool isXConnection (int fd);
} // namespace obt::test
