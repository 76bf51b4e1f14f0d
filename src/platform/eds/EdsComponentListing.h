#pragma once

#include <libical/ical.h>

#include <glib.h>

#include <string>
#include <string_view>
#include <vector>

namespace quorvane::eds {

// The components a calendar listed for a query, parsed from the texts the calendar service sends
// and owned together: they are read in place and freed with the listing.
//
// Only what the events are made of is parsed: a component's alarms and its record-keeping stamps
// (when it was stamped, created, last modified) are left out of the text before parsing, since
// nothing in a listing reads them and they are most of what a typical meeting's text holds.
class ComponentListing {
public:
    ComponentListing() = default;
    ComponentListing(ComponentListing&& other) noexcept;
    ComponentListing& operator=(ComponentListing&& other) noexcept;
    ComponentListing(const ComponentListing&) = delete;
    ComponentListing& operator=(const ComponentListing&) = delete;
    ~ComponentListing();

    // The service's texts, in its order; a text that does not parse is left out.
    static ComponentListing parse(const gchar* const* texts);
    // Adopts components already parsed.
    void append(icalcomponent* component);

    const std::vector<icalcomponent*>& components() const { return m_components; }

    // The text without the parts no listing reads, or false (and `out` untouched) when there is
    // nothing to leave out or the text is not laid out as expected, in which case the text is
    // parsed as it stands.
    static bool leaveOutUnread(std::string_view text, std::string& out);

private:
    void clear();

    std::vector<icalcomponent*> m_components;
};

} // namespace quorvane::eds
