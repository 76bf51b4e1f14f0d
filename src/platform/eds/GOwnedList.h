#pragma once

#include <glib-object.h>

#include <utility>

namespace quorvane::eds {

// A GList (the registry's source lists) or GSList (the calendar client's object lists) of owned
// GObjects, freed with its objects at scope end.
template<class List>
class GOwnedList {
public:
    GOwnedList() = default;
    explicit GOwnedList(List* list) : m_list(list) {}
    GOwnedList(GOwnedList&& other) noexcept : m_list(std::exchange(other.m_list, nullptr)) {}
    GOwnedList(const GOwnedList&) = delete;
    GOwnedList& operator=(const GOwnedList&) = delete;
    GOwnedList& operator=(GOwnedList&&) = delete;
    ~GOwnedList() { free(m_list); }

    List* get() const { return m_list; }
    // For functions that hand out a new list through an out parameter.
    List** out() { return &m_list; }

private:
    static void free(GList* list) { g_list_free_full(list, g_object_unref); }
    static void free(GSList* list) { g_slist_free_full(list, g_object_unref); }

    List* m_list = nullptr;
};

} // namespace quorvane::eds
