/*
 * Reads the status document into a ServerStatus and writes the script that hands one to the page.
 * readServerStatus walks the top-level members, passes the nested notice to readMaintenance and
 * gives up at the first value it cannot accept. serverStatusScript builds its JavaScript so that
 * it runs with or without the counter element and the page's own function.
 */
#include "status/server_status.h"

#include "json/json_reader.h"
#include "json/json_value.h"
#include "json/json_writer.h"
#include "platform/iso_time.h"

namespace mivo::status {
namespace {

using json::Value;

// A text member's value: none when null, false when of another type.
bool readText(const Value& value, std::optional<std::string>& text) {
  // Null leaves the text as it was and does not clear it.
  if (value.isNull()) return true;
  if (!value.isString()) return false;
  text = value.text();
  return true;
}

bool readMaintenance(const Value& value, std::optional<Maintenance>& maintenance) {
  if (value.isNull()) {
    maintenance.reset();
    return true;
  }
  if (!value.isObject()) return false;
  static constexpr std::string_view kKeys[] = {"until", "message"};
  std::optional<std::string> until, message;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const std::size_t field = json::matchFieldKey(value.keys()[i], kKeys);
    // An index past the two keys is an unknown member, skipped whatever its type.
    if (field < std::size(kKeys) && !readText(value.items()[i], field == 0 ? until : message)) return false;
  }
  // Filled aside and moved over at the end, so a refused notice leaves the caller's value
  // unchanged.
  Maintenance read;
  if (until) {
    read.until = platform::parseInternetTime(*until);
    if (!read.until) return false;
  }
  // Counts bytes, not characters: at two UTF-8 bytes a letter, 500 Cyrillic letters just fit the
  // limit of 1000.
  if (message && message->size() > kMaxMaintenanceMessageBytes) return false;
  read.message = message.value_or("");
  maintenance = std::move(read);
  return true;
}

}  // namespace

std::optional<ServerStatus> readServerStatus(std::string_view body) {
  // The first value only, and of it two levels: the maintenance notice's members.
  static constexpr json::ParseRules kRules{static_cast<std::size_t>(-1), 2, true};
  const std::optional<Value> document = json::parseJson(body, kRules);
  if (!document || !document->isObject()) return std::nullopt;
  static constexpr std::string_view kKeys[] = {"online", "slots", "maintenance"};
  ServerStatus status;
  for (std::size_t i = 0; i < document->size(); ++i) {
    const Value& value = document->items()[i];
    switch (json::matchFieldKey(document->keys()[i], kKeys)) {
      case 0:
        if (const auto count = value.asInt64()) {
          status.online = *count;
        } else if (value.isNull()) {
          status.online = 0;
        } else {
          return std::nullopt;
        }
        break;
      case 1:
        if (value.isNull()) {
          // Both ends are included: 1 and 1000000 pass, 0 and 1000001 make the whole document
          // invalid.
          status.slots.reset();
        } else if (value.isUnsigned() && value.unsignedValue() >= 1 &&
                   value.unsignedValue() <= static_cast<std::uint64_t>(kMaxSlots)) {
          status.slots = static_cast<std::int64_t>(value.unsignedValue());
        } else {
          return std::nullopt;
        }
        break;
      case 2:
        if (!readMaintenance(value, status.maintenance)) return std::nullopt;
        break;
      default:
        break;
    }
  }
  return status;
}

std::string serverStatusScript(const std::optional<ServerStatus>& status) {
  // The dash goes out as a JavaScript escape, so this part of the script stays plain ASCII.
  std::string script = "if (document.getElementById('online-counter')) { "
                       "document.getElementById('online-counter').innerText = '" +
                       (status ? std::to_string(status->online) : std::string("\\u2014")) + "'; }";
  std::string handed = "null";
  if (status) {
    handed = "{\"online\":" + std::to_string(status->online) +
             ",\"slots\":" + (status->slots ? std::to_string(*status->slots) : "null") + ",\"maintenance\":";
    if (const auto& maintenance = status->maintenance) {
      // Seconds become milliseconds, 1800000000 to 1800000000000. The message is free text inside
      // script code, so it must be quoted and escaped; a bare quote in it would end the string
      // early.
      handed += "{\"until\":" + (maintenance->until ? std::to_string(*maintenance->until * 1000) : "null") +
                ",\"message\":" + json::quoteJsonString(maintenance->message) + "}";
    } else {
      handed += "null";
    }
    handed += "}";
  }
  // The typeof test lets the script run on a page that defines no such function, where a direct
  // call would throw.
  return script + " if (typeof mivoStatus === 'function') { mivoStatus(" + handed + "); }";
}

}  // namespace mivo::status
