#include <algorithm>

#include "jobs/ffmpeg_args.hpp"
#include "jobs/pipelines.hpp"
#include "jobs/runner.hpp"
#include "jobs/work_folder.hpp"
#include "text/paths.hpp"

namespace velq {
namespace {

// The work rate of the noise remover: one rate for every input, high enough to keep the whole
// audible band, so its result does not depend on the rate the input came at.
constexpr const char* PREPARED_SAMPLE_RATE = "48000";

// A failure of a step that writes into the work folder; a full temporary folder is named, so that
// it is not taken for the output folder.
Error work_failure(const WorkRoot& root, std::string text) {
  if (text == STOPPED_TEXT) return fail(std::move(text));
  return fail(root.note_if_full(std::move(text)));
}

// Steps 3 to 11: everything that happens while the work folder exists.
Result<std::filesystem::path> denoise_in(AppHandle& app, const PreparedJob& job, const Denoise& action,
                                         const JobTools& tools, const WorkRoot& root, const std::filesystem::path& work) {
  const auto out_dir = work / "out";
  if (auto made = create_dir_all(out_dir.string()); !made)
    return work_failure(root, "Cannot create temp folder: " + made.error());
  const auto prepared = work / "in.wav";
  const auto cleaned = out_dir / "in.wav";

  auto prep = ffmpeg_command(tools.find_ffmpeg());
  if (!prep) return std::move(prep).take_error();
  prep->add_args({"-i", job.input, "-ar", PREPARED_SAMPLE_RATE, "-c:a", "pcm_s16le", prepared.string()});
  if (auto r = run_with_progress(job.duration, std::move(prep).value(), app, job.control, "ffmpeg", "Preparing audio",
                                 std::nullopt);
      !r)
    return work_failure(root, r.error());

  const unsigned attenuation = std::min<unsigned>(action.strength, MAX_STRENGTH);
  auto df = tools.deep_filter_command();
  if (!df) return fail("deep-filter is missing: " + df.error());
  df->add_args({"-D", "-a", std::to_string(attenuation), "-o", out_dir.string(), prepared.string()});
  if (auto r = run_with_progress(std::nullopt, std::move(df).value(), app, job.control, "deep-filter", "Removing noise",
                                 std::nullopt);
      !r)
    return work_failure(root, r.error());

  if (!is_regular_file_at(cleaned)) return fail("deep-filter did not write an output file");

  return write_result(job, "clean", job.ext, [&](const std::filesystem::path& staged) -> Status {
    if (job.ext == "wav") {
      if (job.control.stopped()) return stopped_failure();
      emit_progress(app, job.control.id(), "Saving", std::nullopt);
      if (auto c = copy_file_contents(cleaned, staged); !c) return fail("Cannot save output: " + c.error());
      return ok_status();
    }
    auto save = ffmpeg_command(tools.find_ffmpeg());
    if (!save) return std::move(save).take_error();
    save->arg("-i").arg(cleaned.string()).add_args(codec_args(job.ext, std::nullopt)).arg(staged.string());
    if (auto r = run_with_progress(job.duration, std::move(save).value(), app, job.control, "ffmpeg", "Saving", staged);
        !r)
      return std::move(r).take_error();
    return ok_status();
  });
}

}  // namespace

bool is_plain_component(const std::string& id) {
  return !id.empty() && id != "." && id != ".." && id.find('/') == std::string::npos &&
         id.find('\0') == std::string::npos;
}

Result<PathList> run_denoise(AppHandle& app, const PreparedJob& job, const Denoise& action, const JobTools& tools) {
  // The page's ids are single folder names; anything else is refused before any folder is touched.
  if (!is_plain_component(job.control.id())) return fail("Bad job id: it must be a single folder name");
  // A fresh folder of its own, not one named after the id: two windows may run the same id.
  const WorkRoot root(tools.temp_dir());
  auto made = root.make_job_folder();
  if (!made) return std::move(made).take_error();
  const auto work = std::move(made).value();
  job.control.hold_work_folder(work);
  auto result = denoise_in(app, job, action, tools, root, work);
  remove_tree_quietly(work);
  job.control.release_work_folder(work);
  if (!result) return std::move(result).take_error();
  return PathList{path_text(result.value())};
}

}  // namespace velq
