// The plug-in's own decoders built natively against the system's
// libavcodec (bench/own-native.sh): the page of a clip planned and decoded
// as the plug-in does, timed, for the side-by-side comparison with the
// plug-in's page under Wine. Prints one line of key=value facts a
// measurement.
//   own_native CLIP PERCENT [REPEATS [THREADS]]

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <vector>

#include "decoders/own_decoder.h"
#include "riff/clip_structure.h"

namespace {

double NowMs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

// The clip read through stdio, as a file the plug-in reads by name.
class StdioSource : public ByteSource {
public:
    explicit StdioSource(FILE* file) : file_(file)
    {
        fseeko(file_, 0, SEEK_END);
        size_ = uint64_t(ftello(file_));
    }
    uint64_t Size() const override { return size_; }
    uint32_t Read(uint64_t offset, void* out, uint32_t count) override
    {
        if (fseeko(file_, off_t(offset), SEEK_SET) != 0)
            return 0;
        return uint32_t(fread(out, 1, count, file_));
    }

private:
    FILE* file_;
    uint64_t size_;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: own_native CLIP PERCENT [REPEATS [THREADS]]\n");
        return 2;
    }
    FILE* file = fopen(argv[1], "rb");
    if (!file) {
        fprintf(stderr, "own_native: cannot open %s\n", argv[1]);
        return 2;
    }
    int repeats = argc > 3 ? atoi(argv[3]) : 5;
    int threads = argc > 4 ? atoi(argv[4]) : 1;
    StdioSource source(file);
    ClipStructure clip;
    if (!ReadClipStructure(source, &clip) || !clip.streams[0].IsVideo()) {
        fprintf(stderr, "own_native: no video stream in %s\n", argv[1]);
        return 1;
    }
    ClipStream& video = clip.streams[0];
    uint32_t frames = video.samples.Count();
    uint32_t page = uint32_t(double(frames - 1) * atof(argv[2]) / 100.0);
    std::vector<double> plan_ms, page_ms;
    uint32_t fed = 0, run = 0;
    for (int r = 0; r < repeats; ++r) {
        double start = NowMs();
        OwnRunPlan plan;
        if (PlanOwnRun(source, video, page, &plan) != PlanResult::kOk) {
            fprintf(stderr, "own_native: no plan for page %u\n", page);
            return 1;
        }
        double planned = NowMs();
        OwnDecodeOptions options;
        options.threads = threads;
        OwnDib dib;
        if (DecodeOwnRun(source, video, plan, options, &dib) != OwnResult::kOk) {
            fprintf(stderr, "own_native: page %u not decoded\n", page);
            return 1;
        }
        double done = NowMs();
        free(dib.bytes);
        plan_ms.push_back(planned - start);
        page_ms.push_back(done - start);
        fed = 0;
        for (uint8_t f : plan.fed)
            fed += f;
        run = plan.last - plan.first + 1;
    }
    std::sort(plan_ms.begin(), plan_ms.end());
    std::sort(page_ms.begin(), page_ms.end());
    char name[64];
    OwnDecoderName(video, name, sizeof name);
    printf("clip=%s page=%u frames=%u run=%u fed=%u threads=%d plan_ms=%.2f page_ms=%.2f decoder=\"%s\"\n",
           argv[1], page, frames, run, fed, threads, plan_ms[plan_ms.size() / 2], page_ms[page_ms.size() / 2],
           name);
    fclose(file);
    return 0;
}
