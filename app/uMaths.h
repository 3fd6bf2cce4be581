#pragma once
// Amplitude to decibels relative to a full scale: the level label of the
// generator side. Any thread; pure.
namespace qv {

// 20·log10(|x| / fullScale), computed in extended precision. Zero, NaN and any
// value whose computation would be invalid read as one step, 20·log10(1 /
// fullScale). A fullScale of 0 or below raises EArgumentError.
long double AmplitudeToDB(int fullScale, double x);
// The same against 16-bit (32768) and 24-bit (8388608) full scale, rounded to
// a double.
double AmplitudeToDB16(double x);
double AmplitudeToDB24(double x);

}  // namespace qv
