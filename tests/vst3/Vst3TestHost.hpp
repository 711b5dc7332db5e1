// The host side of a VST3 test: the host application object that a host
// hands the module's factory and component.
#pragma once

#include "travesty/host.h"

namespace kelvane_test {

// The host application object handed to the factory and the component. It
// counts the references the module holds, so the test sees what it returns.

struct TestHostApp {
    const v3_host_application_cpp* vtable;
    int refs = 0;

    static v3_result V3_API queryInterface(void* self, const v3_tuid iid, void** obj)
    {
        if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_host_application_iid)) {
            ++static_cast<TestHostApp*>(self)->refs;
            *obj = self;
            return V3_OK;
        }
        *obj = nullptr;
        return static_cast<v3_result>(V3_NO_INTERFACE);
    }
    static uint32_t V3_API ref(void* self) { return static_cast<uint32_t>(++static_cast<TestHostApp*>(self)->refs); }
    static uint32_t V3_API unref(void* self) { return static_cast<uint32_t>(--static_cast<TestHostApp*>(self)->refs); }
    static v3_result V3_API getName(void*, v3_str_128 name)
    {
        const char host[] = "Kelvane VST3 test host";
        for (size_t i = 0; i < sizeof(host); ++i)
            name[i] = host[i];
        return V3_OK;
    }
    static v3_result V3_API createInstance(void*, v3_tuid, v3_tuid, void** obj)
    {
        *obj = nullptr;
        return static_cast<v3_result>(V3_NOT_IMPLEMENTED);
    }

    static const v3_host_application_cpp* table()
    {
        static v3_host_application_cpp t = [] {
            v3_host_application_cpp v{};
            v.query_interface = queryInterface;
            v.ref = ref;
            v.unref = unref;
            v.app.get_name = getName;
            v.app.create_instance = createInstance;
            return v;
        }();
        return &t;
    }

    TestHostApp() : vtable(table()) {}
    v3_funknown** context() { return reinterpret_cast<v3_funknown**>(this); }
};

} // namespace kelvane_test
