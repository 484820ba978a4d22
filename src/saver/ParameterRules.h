// The rules by which the saver's setters force raw values into range, and the one place where a
// scale factor meets a picture size. Free functions, so they can be checked without a window.
#pragma once

#include <cstdint>

constexpr int16_t MaxTimerIntervalMs = 100;
constexpr int16_t NegativeTimerIntervalMs = 10;
constexpr uint8_t MaxStepSize = 10;
constexpr int16_t MaxMouseThreshold = 230;

int16_t TimerIntervalRule(int16_t interval);
uint8_t StepSizeRule(int16_t step);
// 230 x (1 - P / 100), each step with a 64-bit significand, rounded to a whole pixel.
int16_t MouseThresholdRule(int16_t percent);
// P / 100 with a 64-bit significand, held at 40 significant bits; 1.0 outside 0 to 100.
double ScaleFactorRule(double percent);
// factor x size + 1 + step, rounded once with halves to even; the far edge of the scaled image.
int16_t ScaledEdge(double factor, int size, int step);
