// What a VST3 host hands a module, for the tests that load the built VST3
// module: the host application object (with the messages a module creates
// through it to talk between its editor and its controller) and the path
// form the platform's loader takes.
#pragma once

#include "travesty/base.h"
#include "travesty/host.h"
#include "travesty/message.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace kelvane_vst3_test {

inline std::string nativeModulePath(std::string path)
{
#ifdef _WIN32
    // Wine maps the Unix root to drive Z:.
    if (!path.empty() && path[0] == '/') {
        path = "Z:" + path;
        std::replace(path.begin(), path.end(), '/', '\\');
    }
#endif
    return path;
}

// An attribute list (IAttributeList): values by id, each of the kind it
// was set as.
struct TestAttributes {
    const v3_attribute_list_cpp* vtable;
    std::map<std::string, int64_t> ints;
    std::map<std::string, double> floats;
    std::map<std::string, std::vector<int16_t>> strings;
    std::map<std::string, std::vector<uint8_t>> binaries;

    static TestAttributes* me(void* self) { return static_cast<TestAttributes*>(self); }
    static v3_result V3_API queryInterface(void* self, const v3_tuid iid, void** obj)
    {
        if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_attribute_list_iid)) {
            *obj = self;
            return V3_OK;
        }
        *obj = nullptr;
        return static_cast<v3_result>(V3_NO_INTERFACE);
    }
    // Owned by its message.
    static uint32_t V3_API ref(void*) { return 1; }
    static uint32_t V3_API unref(void*) { return 1; }
    static v3_result V3_API setInt(void* self, const char* id, int64_t v)
    {
        me(self)->ints[id] = v;
        return V3_OK;
    }
    static v3_result V3_API getInt(void* self, const char* id, int64_t* v)
    {
        const auto it = me(self)->ints.find(id);
        if (it == me(self)->ints.end())
            return static_cast<v3_result>(V3_INVALID_ARG);
        *v = it->second;
        return V3_OK;
    }
    static v3_result V3_API setFloat(void* self, const char* id, double v)
    {
        me(self)->floats[id] = v;
        return V3_OK;
    }
    static v3_result V3_API getFloat(void* self, const char* id, double* v)
    {
        const auto it = me(self)->floats.find(id);
        if (it == me(self)->floats.end())
            return static_cast<v3_result>(V3_INVALID_ARG);
        *v = it->second;
        return V3_OK;
    }
    static v3_result V3_API setString(void* self, const char* id, const int16_t* s)
    {
        std::vector<int16_t>& v = me(self)->strings[id];
        v.clear();
        for (; *s != 0; ++s)
            v.push_back(*s);
        v.push_back(0);
        return V3_OK;
    }
    static v3_result V3_API getString(void* self, const char* id, int16_t* out, uint32_t bytes)
    {
        const auto it = me(self)->strings.find(id);
        if (it == me(self)->strings.end() || bytes < sizeof(int16_t))
            return static_cast<v3_result>(V3_INVALID_ARG);
        const size_t n = std::min(it->second.size(), bytes / sizeof(int16_t));
        std::memcpy(out, it->second.data(), n * sizeof(int16_t));
        out[n - 1] = 0;
        return V3_OK;
    }
    static v3_result V3_API setBinary(void* self, const char* id, const void* data, uint32_t size)
    {
        const auto* b = static_cast<const uint8_t*>(data);
        me(self)->binaries[id].assign(b, b + size);
        return V3_OK;
    }
    static v3_result V3_API getBinary(void* self, const char* id, const void** data, uint32_t* size)
    {
        const auto it = me(self)->binaries.find(id);
        if (it == me(self)->binaries.end())
            return static_cast<v3_result>(V3_INVALID_ARG);
        *data = it->second.data();
        *size = static_cast<uint32_t>(it->second.size());
        return V3_OK;
    }
    static const v3_attribute_list_cpp* table()
    {
        static const v3_attribute_list_cpp t = [] {
            v3_attribute_list_cpp v{};
            v.query_interface = queryInterface;
            v.ref = ref;
            v.unref = unref;
            v.attrlist.set_int = setInt;
            v.attrlist.get_int = getInt;
            v.attrlist.set_float = setFloat;
            v.attrlist.get_float = getFloat;
            v.attrlist.set_string = setString;
            v.attrlist.get_string = getString;
            v.attrlist.set_binary = setBinary;
            v.attrlist.get_binary = getBinary;
            return v;
        }();
        return &t;
    }
    TestAttributes() : vtable(table()) {}
};

// A message (IMessage), made by the host for the module and freed at its
// last reference.
struct TestMessage {
    const v3_message_cpp* vtable;
    int refs = 1;
    std::string id;
    TestAttributes attributes;

    static TestMessage* me(void* self) { return static_cast<TestMessage*>(self); }
    static v3_result V3_API queryInterface(void* self, const v3_tuid iid, void** obj)
    {
        if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_message_iid)) {
            ++me(self)->refs;
            *obj = self;
            return V3_OK;
        }
        *obj = nullptr;
        return static_cast<v3_result>(V3_NO_INTERFACE);
    }
    static uint32_t V3_API ref(void* self) { return static_cast<uint32_t>(++me(self)->refs); }
    static uint32_t V3_API unref(void* self)
    {
        const int left = --me(self)->refs;
        if (left == 0)
            delete me(self);
        return static_cast<uint32_t>(left);
    }
    static const char* V3_API getId(void* self) { return me(self)->id.c_str(); }
    static void V3_API setId(void* self, const char* id) { me(self)->id = id != nullptr ? id : ""; }
    static v3_attribute_list** V3_API getAttributes(void* self)
    {
        return reinterpret_cast<v3_attribute_list**>(&me(self)->attributes);
    }
    static const v3_message_cpp* table()
    {
        static const v3_message_cpp t = [] {
            v3_message_cpp v{};
            v.query_interface = queryInterface;
            v.ref = ref;
            v.unref = unref;
            v.msg.get_message_id = getId;
            v.msg.set_message_id = setId;
            v.msg.get_attributes = getAttributes;
            return v;
        }();
        return &t;
    }
    TestMessage() : vtable(table()) {}
};

// The host application object handed to the factory and the component. It
// counts the references the module holds, so the test sees what it returns,
// and makes messages.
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
    static v3_result V3_API createInstance(void*, v3_tuid cid, v3_tuid iid, void** obj)
    {
        if (v3_tuid_match(cid, v3_message_iid) && v3_tuid_match(iid, v3_message_iid)) {
            *obj = new TestMessage();
            return V3_OK;
        }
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

} // namespace kelvane_vst3_test
