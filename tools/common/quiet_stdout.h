#pragma once

namespace tavro_training {

// While alive, standard output (the descriptor, so C and C++ streams and
// the engine's printf alike) goes to /dev/null; the destructor puts it
// back. The training tools run the conversion's own code, whose progress
// lines ("people: 1", one per photo) belong to a conversion, not to a
// training run. Not for use from two threads at once; the work inside may
// use any number of threads. Throws std::runtime_error when the
// descriptors cannot be set up.
class quiet_stdout {
public:
    quiet_stdout();
    ~quiet_stdout();

    quiet_stdout(const quiet_stdout&) = delete;
    quiet_stdout& operator=(const quiet_stdout&) = delete;

private:
    int saved_ = -1; // the real standard output
};

} // namespace tavro_training
