#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "NqFPEngXControl_TLB.h"
#include "TessivaTemplates.h"
#include "Timings.h"

// Identification through the engine's 1:N cache (CreateFPCacheDBEx, AddRegTemplateStrToFPCacheDBEx,
// IdentificationInFPCacheDB), the path the bridge's identify takes: the best score at or above
// the engine's threshold wins.

// Each probe press in its gallery (IdentificationGallery.h; the order does not matter to the
// best score), timed from the call to its answer. A probe without template is not identified.
struct TTessivaIdentification {
  int Finger = 0;
  bool Tried = false;  // the probe press gave a template
  bool Correct = false;
  double Milliseconds = 0;
};
std::vector<TTessivaIdentification> IdentifyInGalleries(TNqFPEngX& AEngine,
                                                        const TTessivaTemplates& ATemplates,
                                                        int AGallerySize, uint32_t AGallerySeed);

// One gallery in one 1:N cache: of each set, the enrolments (as a person makes them,
// Enrolments) of the fingers before FirstStranger (StrangerGallery.h), and any more enrolment
// texts (AMore: generated fingers that make the gallery larger). Every press of the other
// fingers, never enrolled, is identified in it at the engine's own rule; so are the enrolled
// fingers' probes from AOwnFirstProbe on (an index into Probes: the presses no enrolment took),
// to show that the gallery's threshold still lets them in.
struct TStrangerCheck {
  int EnrolledFingers = 0;  // the sets' own enrolments in the gallery
  int GallerySize = 0;      // with AMore
  int Threshold = 0;        // IdentificationThreshold(GallerySize)
  int StrangerFingers = 0;
  int Probes = 0;  // the strangers' presses with a template
  int ProbesIdentified = 0;
  int StrangersIdentified = 0;  // fingers with any press identified as someone
  int HighestScore = 0;         // a stranger's press's best in the gallery
  int OwnProbes = 0;
  int OwnIdentified = 0;  // as themselves
  TTimings Milliseconds;  // one identification, strangers' and own presses alike
};
TStrangerCheck IdentifyStrangers(TNqFPEngX& AEngine,
                                 std::span<const TTessivaTemplates* const> ASets,
                                 int AOwnFirstProbe, std::span<const std::u16string> AMore = {});
