// A window of memory the compute processes of the working scope share when they run on one
// machine: every process owns two slots and writes them in turn, one a round; the others read a
// slot once its owner has published the round. A round of many small messages between all the
// processes (a step of the periodic dipole sweep) costs a socket transfer for every pair, and a
// copy here.
#pragma once
#include <cstddef>
#include <cstdint>

namespace korvid {

class NodeWindow {
  public:
    // Collective over the scope's compute processes. Without the shared memory (one process,
    // processes on other machines, no shared memory to map) ok() is false on every process.
    explicit NodeWindow(size_t slot_words);
    ~NodeWindow();
    NodeWindow(const NodeWindow&) = delete;
    NodeWindow& operator=(const NodeWindow&) = delete;

    bool ok() const { return base_ != nullptr; }
    size_t slot_words() const { return words_; }
    // This process's slot of the next round, to be written before share().
    double* next_slot();
    // This process's slot is written: published, and every process's awaited. Every process
    // shares every round, so none writes a slot again before all have read its last round.
    void share();
    // rank's slot of the round last shared.
    const double* of(int rank) const;

  private:
    struct Head;
    Head* head(int rank) const;
    double* slot(int rank, uint32_t round) const;
    void await(int rank) const;
    void peers_live() const;  // stops the run when a peer's link has closed
    char* base_ = nullptr;
    size_t bytes_ = 0, words_ = 0, region_ = 0;
    int np_ = 1, me_ = 0;
    uint32_t round_ = 0;
};

}  // namespace korvid
