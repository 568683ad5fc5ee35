#include "app/availability_change.hpp"

#include "app/stored_list.hpp"

namespace kelvo {

AvailabilityChange AvailabilityChange::read(json::ObjectReader& reader) {
  AvailabilityChange change;
  change.id = stored::readUuid(reader, "id");
  change.at = stored::readTime(reader, "at");
  change.from = reader.required<Availability>("from");
  change.to = reader.required<Availability>("to");
  return change;
}

void AvailabilityChange::write(json::ObjectWriter& writer) const {
  writer.field("id", id);
  writer.field("at", base::secondsSinceReferenceDate(at));
  writer.field("from", from);
  writer.field("to", to);
}

}  // namespace kelvo
