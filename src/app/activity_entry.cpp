#include "app/activity_entry.hpp"

#include "app/stored_list.hpp"

namespace kelvo {

ActivityKind ActivityEntry::resolvedKind() const {
  return kind ? *kind : guessActivityKind(platformName);
}

ActivityEntry ActivityEntry::read(json::ObjectReader& reader) {
  ActivityEntry entry;
  entry.id = stored::readUuid(reader, "id");
  entry.at = stored::readTime(reader, "at");
  entry.platformName = reader.required<std::string>("platformName");
  entry.summary = reader.required<std::string>("summary");
  if (std::optional<std::string> raw = reader.optional<std::string>("kind")) {
    entry.kind = activityKindFromStored(*raw);
  }
  entry.connectionId = reader.optional<std::string>("connectionId");
  entry.note = reader.optional<std::string>("note");
  entry.detail = reader.optional<std::string>("detail");
  entry.count = reader.optional<std::int64_t>("count");
  entry.agentName = reader.optional<std::string>("agentName");
  return entry;
}

void ActivityEntry::write(json::ObjectWriter& writer) const {
  writer.field("id", id);
  writer.field("at", base::secondsSinceReferenceDate(at));
  writer.field("platformName", platformName);
  writer.field("summary", summary);
  writer.field("kind", kind);
  writer.field("connectionId", connectionId);
  writer.field("note", note);
  writer.field("detail", detail);
  writer.field("count", count);
  writer.field("agentName", agentName);
}

}  // namespace kelvo
