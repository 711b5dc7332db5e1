// The host side of a VST3 test: the host application object that a host
// hands the module's factory and component, the messages it makes for the
// module (editor and controller talk through them) and the component handler
// that hears of edits and restarts.
#pragma once

#include "travesty/edit_controller.h"
#include "travesty/host.h"
#include "travesty/message.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace kelvane_test {

// The query and reference calls of a host object that the test owns and that
// is its one interface: it answers for FUnknown and that interface, and
// counts no references.
template <const v3_tuid& Iid>
v3_result V3_API queryOwnInterface(void* self, const v3_tuid iid, void** obj)
{
    // Identity is compared by the bytes of the two ids. The object pointer itself is handed out
    // for both, which works because the object starts with its table pointer and that table starts
    // with the FUnknown entries.
    if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, Iid)) {
        *obj = self;
        return V3_OK;
    }
    *obj = nullptr;
    // Clearing the output before failing means a caller that tests the pointer instead of the
    // result still sees that it got nothing.
    return static_cast<v3_result>(V3_NO_INTERFACE);
}
// The fixed 1 tells callers the object is still alive, whatever the balance of their ref and unref
// calls. Its lifetime is that of the test or of the object that contains it.
inline uint32_t V3_API notCounted(void*) { return 1; }

// The host's component handler: it records the edits the plug-in reports
// and the restarts it asks for.
struct TestComponentHandler {
    // Edits stay in call order, so a gesture can be checked as a sequence: setting parameter 7 to
    // 0.5 gives {'b', 7, 0.0}, {'v', 7, 0.5}, {'e', 7, 0.0}. The 0.0 in begin and end entries is
    // only a filler.
    struct Edit {
        char kind; // 'b' begin, 'v' value, 'e' end
        v3_param_id id;
        double value;
    };
    // travesty declares the handler's table without a C++ variant.
    struct Table : v3_funknown {
        // The handler's calls must follow the FUnknown entries directly, since callers index one
        // continuous table of function pointers.
        v3_component_handler handler;
    };
    // Must stay the first member: a VST3 interface pointer is the address of an object whose first
    // word points to its table, and get() relies on that through its cast.
    const Table* vtable;
    std::vector<Edit> edits;
    std::vector<int32_t> restarts;

    // The self that arrives in each callback is the address get() returned, so it converts
    // straight back to the object.
    static TestComponentHandler* me(void* self) { return static_cast<TestComponentHandler*>(self); }
    static v3_result V3_API beginEdit(void* self, v3_param_id id)
    {
        me(self)->edits.push_back({'b', id, 0.0});
        return V3_OK;
    }
    static v3_result V3_API performEdit(void* self, v3_param_id id, double value)
    {
        me(self)->edits.push_back({'v', id, value});
        return V3_OK;
    }
    static v3_result V3_API endEdit(void* self, v3_param_id id)
    {
        me(self)->edits.push_back({'e', id, 0.0});
        return V3_OK;
    }
    static v3_result V3_API restart(void* self, int32_t flags)
    {
        me(self)->restarts.push_back(flags);
        return V3_OK;
    }
    static const Table* table()
    {
        // Built once on the first call and then shared by every handler; the static storage keeps
        // the table valid for as long as objects point to it.
        static const Table t = [] {
            Table v{};
            v.query_interface = queryOwnInterface<v3_component_handler_iid>;
            v.ref = notCounted;
            v.unref = notCounted;
            v.handler.begin_edit = beginEdit;
            v.handler.perform_edit = performEdit;
            v.handler.end_edit = endEdit;
            v.handler.restart_component = restart;
            return v;
        }();
        return &t;
    }

    TestComponentHandler() : vtable(table()) {}
    v3_component_handler** get() { return reinterpret_cast<v3_component_handler**>(this); }
};

// A message with its attribute list, as a host's createInstance makes it;
// it deletes itself when its last reference goes.
struct TestMessage {
    // Each value type has its own map, so one id can hold an integer and a string at once without
    // either replacing the other.
    struct Attributes {
        // First member for the same reason as in the handler: getAttributes() passes out this
        // struct's address as the interface pointer.
        const v3_attribute_list_cpp* vtable;
        std::map<std::string, int64_t> ints;
        std::map<std::string, double> floats;
        std::map<std::string, std::vector<int16_t>> strings;
        std::map<std::string, std::vector<uint8_t>> binaries;

        // Setting an id again replaces its old value. The id is copied into the map's key, so the
        // caller's string need not outlive the call.
        template <typename Map, typename V>
        static v3_result put(void* self, Map Attributes::*map, const char* id, V value)
        {
            (static_cast<Attributes*>(self)->*map)[id] = value;
            return V3_OK;
        }
        template <typename Map, typename V>
        static v3_result take(void* self, Map Attributes::*map, const char* id, V* value)
        {
            const Map& m = static_cast<Attributes*>(self)->*map;
            // A lookup with find() keeps a missing id from being created; in that case the
            // caller's value is left untouched.
            const auto it = m.find(id);
            if (it == m.end())
                return static_cast<v3_result>(V3_INVALID_ARG);
            *value = it->second;
            return V3_OK;
        }
        static v3_result V3_API setInt(void* self, const char* id, int64_t v) { return put(self, &Attributes::ints, id, v); }
        static v3_result V3_API getInt(void* self, const char* id, int64_t* v) { return take(self, &Attributes::ints, id, v); }
        static v3_result V3_API setFloat(void* self, const char* id, double v) { return put(self, &Attributes::floats, id, v); }
        static v3_result V3_API getFloat(void* self, const char* id, double* v) { return take(self, &Attributes::floats, id, v); }
        static v3_result V3_API setString(void* self, const char* id, const int16_t* text)
        {
            std::vector<int16_t> v;
            for (size_t i = 0; text[i] != 0; ++i)
                v.push_back(text[i]);
            // The terminator is stored too, so a read with enough room copies a complete string,
            // and even an empty text has one unit.
            v.push_back(0);
            return put(self, &Attributes::strings, id, v);
        }
        static v3_result V3_API getString(void* self, const char* id, int16_t* text, uint32_t bytes)
        {
            std::vector<int16_t> v;
            const v3_result r = take(self, &Attributes::strings, id, &v);
            // Less than one unit of room is refused, because n below would be 0 and text[n - 1]
            // would write outside the buffer.
            if (r != V3_OK || bytes < sizeof(int16_t))
                return r != V3_OK ? r : static_cast<v3_result>(V3_INVALID_ARG);
            // The size is given in bytes, not units. With "ab" stored as 3 units and 4 bytes of
            // room, n is min(3, 2) = 2; both letters are copied, then the last is overwritten by
            // the terminator, leaving "a".
            const size_t n = std::min(v.size(), bytes / sizeof(int16_t));
            std::memcpy(text, v.data(), n * sizeof(int16_t));
            text[n - 1] = 0;
            return V3_OK;
        }
        static v3_result V3_API setBinary(void* self, const char* id, const void* data, uint32_t size)
        {
            const auto* b = static_cast<const uint8_t*>(data);
            return put(self, &Attributes::binaries, id, std::vector<uint8_t>(b, b + size));
        }
        // Hands out a pointer into the stored bytes, not a copy. It holds until the same id is set
        // again or the message is deleted; adding other ids doesn't move it, as map nodes stay in
        // place.
        static v3_result V3_API getBinary(void* self, const char* id, const void** data, uint32_t* size)
        {
            auto& m = static_cast<Attributes*>(self)->binaries;
            const auto it = m.find(id);
            if (it == m.end())
                return static_cast<v3_result>(V3_INVALID_ARG);
            *data = it->second.data();
            *size = static_cast<uint32_t>(it->second.size());
            return V3_OK;
        }
    };

    const v3_message_cpp* vtable;
    Attributes attributes;
    std::string id;
    // Starts at 1 for whoever receives the new message, so a single unref with no other references
    // deletes it.
    int refs = 1;

    static v3_result V3_API queryInterface(void* self, const v3_tuid iid, void** obj)
    {
        if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_message_iid)) {
            ++static_cast<TestMessage*>(self)->refs;
            *obj = self;
            return V3_OK;
        }
        *obj = nullptr;
        return static_cast<v3_result>(V3_NO_INTERFACE);
    }
    static uint32_t V3_API ref(void* self) { return static_cast<uint32_t>(++static_cast<TestMessage*>(self)->refs); }
    static uint32_t V3_API unref(void* self)
    {
        auto* me = static_cast<TestMessage*>(self);
        // The count is saved in a local because the object can't be read after the delete.
        const int left = --me->refs;
        if (left == 0)
            delete me;
        return static_cast<uint32_t>(left);
    }
    // The attribute list lives as long as its message.
    static v3_result V3_API attributesQuery(void*, const v3_tuid, void** obj)
    {
        *obj = nullptr;
        return static_cast<v3_result>(V3_NO_INTERFACE);
    }
    // The returned text belongs to the message and is valid only until the id is changed or the
    // message goes.
    static const char* V3_API getId(void* self) { return static_cast<TestMessage*>(self)->id.c_str(); }
    static void V3_API setId(void* self, const char* id) { static_cast<TestMessage*>(self)->id = id; }
    static v3_attribute_list** V3_API getAttributes(void* self)
    {
        // No reference is added here, and the list's own ref and unref do nothing, so a caller
        // that needs the list must keep the message alive.
        return reinterpret_cast<v3_attribute_list**>(&static_cast<TestMessage*>(self)->attributes);
    }

    TestMessage()
    {
        // Both tables are static and so shared by all messages; only the pointers to them are set
        // per object.
        static const v3_message_cpp messageTable = [] {
            v3_message_cpp v{};
            v.query_interface = queryInterface;
            v.ref = ref;
            v.unref = unref;
            v.msg.get_message_id = getId;
            v.msg.set_message_id = setId;
            v.msg.get_attributes = getAttributes;
            return v;
        }();
        static const v3_attribute_list_cpp attributesTable = [] {
            v3_attribute_list_cpp v{};
            v.query_interface = attributesQuery;
            v.ref = notCounted;
            v.unref = notCounted;
            v.attrlist.set_int = Attributes::setInt;
            v.attrlist.get_int = Attributes::getInt;
            v.attrlist.set_float = Attributes::setFloat;
            v.attrlist.get_float = Attributes::getFloat;
            v.attrlist.set_string = Attributes::setString;
            v.attrlist.get_string = Attributes::getString;
            v.attrlist.set_binary = Attributes::setBinary;
            v.attrlist.get_binary = Attributes::getBinary;
            return v;
        }();
        vtable = &messageTable;
        attributes.vtable = &attributesTable;
    }
};

// The host application object handed to the factory and the component. It
// counts the references the module holds, so the test sees what it returns.

struct TestHostApp {
    const v3_host_application_cpp* vtable;
    // Starts at 0, unlike a message, because the test's own hold isn't counted. After the module
    // has released everything, it should be back at 0.
    int refs = 0;
    // Off by default, so createInstance() refuses every request until a test sets this.
    bool makesMessages = false;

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
    // Reaching 0 deletes nothing, as the test owns the object and still reads the count
    // afterwards.
    static uint32_t V3_API unref(void* self) { return static_cast<uint32_t>(--static_cast<TestHostApp*>(self)->refs); }
    static v3_result V3_API getName(void*, v3_str_128 name)
    {
        const char host[] = "Kelvane VST3 test host";
        // sizeof includes the terminating zero, so 23 units are written for 22 letters, well
        // within the 128 of the name. Plain ASCII widens to UTF-16 unit by unit.
        for (size_t i = 0; i < sizeof(host); ++i)
            name[i] = host[i];
        return V3_OK;
    }
    // Messages, when asked to make them; nothing else.
    static v3_result V3_API createInstance(void* self, v3_tuid cid, v3_tuid iid, void** obj)
    {
        // Both the class id and the interface id must be that of a message. The new object's first
        // reference passes to the caller, who has to unref it.
        if (static_cast<TestHostApp*>(self)->makesMessages && v3_tuid_match(cid, v3_message_iid) &&
            v3_tuid_match(iid, v3_message_iid)) {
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
    // The cast holds only while vtable is the first member. It adds no reference, so a module that
    // keeps the context must take its own, and that is what refs shows.
    v3_funknown** context() { return reinterpret_cast<v3_funknown**>(this); }
};

} // namespace kelvane_test
