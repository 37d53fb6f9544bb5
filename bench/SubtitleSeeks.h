#pragma once

// Seeking a long film with an embedded subtitles track selected: what reading back for the cues
// still on screen at the target costs in time and memory, against the same seeks with no
// subtitles track and against ffmpeg's accurate seek, in one run (bench/run-subtitle-seek).
//
//   media_source_bench compare-seeks [--runs N] [--targets N] FILE...   the table
//   media_source_bench seeks FILE TARGETS with|without                  one run of the player

namespace quillon::bench {

int compareSubtitleSeeks(int argc, char** argv);
int seekMany(const char* path, int targets, bool withSubtitles);

}  // namespace quillon::bench
