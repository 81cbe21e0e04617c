#pragma once
// The closing lines every benchmark program prints, one per goal, so that scripts/bench can read
// them all: "ratio NAME VALUE goal OP TARGET". A goal that could not be measured on this machine is
// still listed, with "unmeasured" for its value, so that it is not silently missing.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

struct Goal {
    std::string name;
    double value;
    std::string op; // ">=" or "<="
    double target;
};

inline std::vector<Goal>& Goals() {
    static std::vector<Goal> goals;
    return goals;
}

inline void AddGoal(std::string name, double value, std::string op, double target) {
    Goals().push_back({std::move(name), value, std::move(op), target});
}

inline void AddUnmeasured(std::string name, std::string op, double target) {
    Goals().push_back({std::move(name), std::nan(""), std::move(op), target});
}

inline void PrintGoals() {
    for (const Goal& g : Goals()) {
        if (std::isnan(g.value))
            std::printf("ratio %s unmeasured goal %s %.3f\n", g.name.c_str(), g.op.c_str(), g.target);
        else
            std::printf("ratio %s %.3f goal %s %.3f\n", g.name.c_str(), g.value, g.op.c_str(), g.target);
    }
    std::fflush(stdout);
}

} // namespace bench
