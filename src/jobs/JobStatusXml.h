#pragma once
// Reading and writing the "status" element shared by the job catalogue and
// the work-queue files: one child per counter, in a fixed order, each written
// only when it is not 0 (numbers) or not empty (texts). Thread-safe as long
// as each document is used by one thread.

#include "jobs/JobStatus.h"

namespace kv {

class CXMLDocument;
class CXMLElement;

// Appends a "status" element to parent when the status is not empty.
void WriteStatusElement(CXMLDocument& document, CXMLElement* parent, const CJobStatus& status);
// Reads a parsed "status" element; absent children read as 0 or empty.
void ReadStatusElement(const CXMLDocument& document, const CXMLElement* element,
                       CJobStatus* status);

}  // namespace kv
