// SPDX-License-Identifier: MIT
// Filling, reading out and destroying objects with one large group, and with one sequence of many
// items: each of the three should grow linearly (or nearly so) with the count.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "dicom/object/DICOMObject.h"
#include "dicom/object/VR.h"

namespace {

const uint16_t PrivateGroup = 0x0009;

// Element numbers descending, so that every push climbs the whole heap.
void FillGroup(DICOMObject& object, int64_t count) {
    for (int64_t i = 0; i < count; ++i)
        object.Push(new VR(PrivateGroup, uint16_t(count - i), 2, 1));
}

void FillSequence(DICOMObject& object, int64_t count) {
    object.Push(new VR(0x0040, 0xA730, 0, 0));
    for (int64_t i = 0; i < count; ++i) {
        DICOMObject* item = new DICOMDataObject;
        item->Push(new VR(0x0008, 0x1150, 4, 1));
        object.PushItem(item);
    }
}

using Fill = void (*)(DICOMObject&, int64_t);

// Reads an object out the way an encoder does: every element popped, every item read out in
// order by position.
void ReadOut(DICOMObject& object) {
    while (VR* vr = object.Pop()) {
        if (vr->Sequence) {
            for (uint32_t i = 0; i < vr->Sequence->Count; ++i)
                ReadOut(**vr->Sequence->Get(i));
        }
        benchmark::DoNotOptimize(vr->Data);
        delete vr;
    }
}

void Push(benchmark::State& state, Fill fill) {
    for (auto _ : state) {
        DICOMDataObject* object = new DICOMDataObject;
        fill(*object, state.range(0));
        state.PauseTiming();
        delete object;
        state.ResumeTiming();
    }
    state.SetComplexityN(state.range(0));
}

void ReadOutAll(benchmark::State& state, Fill fill) {
    for (auto _ : state) {
        state.PauseTiming();
        DICOMDataObject* object = new DICOMDataObject;
        fill(*object, state.range(0));
        state.ResumeTiming();
        ReadOut(*object);
        state.PauseTiming();
        delete object;
        state.ResumeTiming();
    }
    state.SetComplexityN(state.range(0));
}

void Destroy(benchmark::State& state, Fill fill) {
    for (auto _ : state) {
        state.PauseTiming();
        DICOMDataObject* object = new DICOMDataObject;
        fill(*object, state.range(0));
        state.ResumeTiming();
        delete object;
    }
    state.SetComplexityN(state.range(0));
}

void GroupPush(benchmark::State& state) {
    Push(state, FillGroup);
}
void GroupReadOut(benchmark::State& state) {
    ReadOutAll(state, FillGroup);
}
void GroupDestroy(benchmark::State& state) {
    Destroy(state, FillGroup);
}
void SequencePush(benchmark::State& state) {
    Push(state, FillSequence);
}
void SequenceReadOut(benchmark::State& state) {
    ReadOutAll(state, FillSequence);
}
void SequenceDestroy(benchmark::State& state) {
    Destroy(state, FillSequence);
}

#define OBJECT_BENCHMARK(name)                                                                     \
    BENCHMARK(name)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond)->Complexity()

OBJECT_BENCHMARK(GroupPush);
OBJECT_BENCHMARK(GroupReadOut);
OBJECT_BENCHMARK(GroupDestroy);
OBJECT_BENCHMARK(SequencePush);
OBJECT_BENCHMARK(SequenceReadOut);
OBJECT_BENCHMARK(SequenceDestroy);

} // namespace
