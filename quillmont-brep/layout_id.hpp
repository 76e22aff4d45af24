#pragma once
// The layout identity of the shared body: one line of ASCII that two libraries compare byte for
// byte before one takes over a body from the other. Its parts, separated by single blanks:
//   quillmont-brep <release> src <fingerprint> <compiler> <release> (<revision>) <target>
//   <profile> [<features>]
// The fingerprint (16 hex digits) hashes the headers that define the body, taken at build time;
// compiler, revision (40 hex digits), target and profile are taken when the build is
// configured; the features name the standard library with its release and the switches that
// change the layout of its containers. Two builds give equal texts exactly when all of these
// agree.

#include <string>

namespace quillmont {

// Made once, on first use, and kept for the life of the process.
const std::string& brep_layout_id();

}  // namespace quillmont
