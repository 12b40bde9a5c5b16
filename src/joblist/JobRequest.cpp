/*
 * Turns a JobRequest or JobAnswer into one compact JSON object and back. Every text field passes
 * through Text, which keeps valid UTF-8 as a JSON string and sends other bytes as {"bytes":
 * Base64}; ReadText accepts both forms. The Get overloads leave a field untouched when its key is
 * absent and fail only when it has the wrong type, so the encoder can leave out empty or false
 * fields. Decoding checks the object and its version first, fills a local value, and hands it to
 * the caller only when every field was read.
 */
#include "joblist/JobRequest.h"

#include <nlohmann/json.hpp>

#include "crypto/Base64.h"
#include "text/Utf8.h"

namespace kv {

namespace {

using Json = nlohmann::json;

// File names are bytes, JSON strings are UTF-8: a text that is not valid
// UTF-8 travels as {"bytes": Base64} so that every byte arrives.
Json Text(const std::string& text) {
    if (CUtf8::IsValid(text)) return text;
    return Json{{"bytes", Base64Encode(text)}};
}

bool ReadText(const Json& value, std::string* text) {
    if (value.is_string()) {
        *text = value.get<std::string>();
        return true;
    }
    // Only an object whose single key is the string "bytes" counts as encoded bytes; an extra key
    // or another type makes the field unreadable.
    if (value.is_object() && value.size() == 1 && value.contains("bytes") &&
        value["bytes"].is_string()) {
        *text = Base64Decode(value["bytes"].get<std::string>());
        return true;
    }
    return false;
}

// Reads key into *value when present with the right type; false when it is
// present with another type.
bool Get(const Json& object, const char* key, std::string* value) {
    const auto it = object.find(key);
    return it == object.end() || ReadText(*it, value);
}

bool Get(const Json& object, const char* key, std::vector<std::string>* values) {
    const auto it = object.find(key);
    if (it == object.end()) return true;
    if (!it->is_array()) return false;
    // The array replaces what *values held; on a bad element the list is left partial, which the
    // decoders discard along with their local copy.
    values->clear();
    for (const Json& element : *it) {
        std::string text;
        if (!ReadText(element, &text)) return false;
        values->push_back(std::move(text));
    }
    return true;
}

bool Get(const Json& object, const char* key, bool* value) {
    const auto it = object.find(key);
    if (it == object.end()) return true;
    if (!it->is_boolean()) return false;
    *value = it->get<bool>();
    return true;
}

bool Get(const Json& object, const char* key, int* value) {
    const auto it = object.find(key);
    if (it == object.end()) return true;
    if (!it->is_number_integer()) return false;
    *value = it->get<int>();
    return true;
}

bool ParseObject(const std::string& text, Json* object) {
    *object = Json::parse(text, nullptr, false);
    if (!object->is_object()) return false;
    // A missing "v" leaves version at 0, which never equals kVersion (1), so an unversioned object
    // is refused too.
    int version = 0;
    return Get(*object, "v", &version) && version == JobRequest::kVersion;
}

}  // namespace

std::string EncodeRequest(const JobRequest& request) {
    Json object;
    object["v"] = JobRequest::kVersion;
    object["command"] = Text(request.command);
    if (!request.job.empty()) object["job"] = Text(request.job);
    if (!request.jobXml.empty()) object["job_xml"] = Text(request.jobXml);
    // run and yes are written only when true; DecodeRequest reads their absence as the default
    // false.
    if (request.run) object["run"] = true;
    if (request.yes) object["yes"] = true;
    if (!request.sourceDrive.empty()) object["source"] = Text(request.sourceDrive);
    if (!request.targetDrive.empty()) object["target"] = Text(request.targetDrive);
    if (!request.backupDrive.empty()) object["backup"] = Text(request.backupDrive);
    if (!request.arguments.empty()) {
        Json arguments = Json::array();
        for (const std::string& argument : request.arguments) arguments.push_back(Text(argument));
        object["arguments"] = std::move(arguments);
    }
    // The strict handler throws on invalid UTF-8, but every string here went through Text, so none
    // reaches it.
    return object.dump(-1, ' ', false, Json::error_handler_t::strict);
}

bool DecodeRequest(const std::string& text, JobRequest* request) {
    Json object;
    if (!ParseObject(text, &object)) return false;
    JobRequest r;
    // command is required: an absent key leaves it empty, which is refused like an empty value.
    if (!Get(object, "command", &r.command) || r.command.empty()) return false;
    const bool ok = Get(object, "job", &r.job) && Get(object, "job_xml", &r.jobXml) &&
                    Get(object, "run", &r.run) && Get(object, "yes", &r.yes) &&
                    Get(object, "source", &r.sourceDrive) &&
                    Get(object, "target", &r.targetDrive) &&
                    Get(object, "backup", &r.backupDrive) && Get(object, "arguments", &r.arguments);
    if (!ok) return false;
    *request = std::move(r);
    return true;
}

std::string EncodeAnswer(const JobAnswer& answer) {
    Json object;
    object["v"] = JobRequest::kVersion;
    object["status"] = answer.status;
    if (!answer.out.empty()) object["out"] = Text(answer.out);
    if (!answer.err.empty()) object["err"] = Text(answer.err);
    return object.dump(-1, ' ', false, Json::error_handler_t::strict);
}

bool DecodeAnswer(const std::string& text, JobAnswer* answer) {
    Json object;
    if (!ParseObject(text, &object)) return false;
    JobAnswer a;
    // status must be present: left out, it would stay 0 and read as success.
    if (!object.contains("status")) return false;
    if (!Get(object, "status", &a.status) || !Get(object, "out", &a.out) ||
        !Get(object, "err", &a.err))
        return false;
    *answer = std::move(a);
    return true;
}

}  // namespace kv
