#pragma once
// A gentle high-pass, as the cone of a real speaker is: it lets nothing through at 0 Hz, so a
// square wave that starts or stops on a half period leaves no offset behind and the sound
// settles back to exactly zero.

namespace platform {

class DcBlocker {
 public:
  // The pole for a corner frequency of `cornerHz` at `sampleRate`.
  DcBlocker(double cornerHz, double sampleRate);

  double Filter(double input) {
    const double output = input - previousInput_ + pole_ * previousOutput_;
    previousInput_ = input;
    previousOutput_ = output;
    return output;
  }
  double LastOutput() const { return previousOutput_; }
  // Back to rest, with the input standing at `input`.
  void Settle(double input) {
    previousInput_ = input;
    previousOutput_ = 0.0;
  }

 private:
  double pole_;
  double previousInput_ = 0.0;
  double previousOutput_ = 0.0;
};

}  // namespace platform
