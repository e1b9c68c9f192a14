// The VB-orbital code: start orbitals of a group described in chemical terms in a $nnVBORB block
// of the package input ("1->2" a hybrid on atom 1 pointing at atom 2, "3:(2)" the second lone
// pair of atom 3, "2^" a pi orbital, "1-2", "1=2", "1#2" the orbitals of a bond, "MC(1)" a
// multi-centre term, and weighted sums "0.8 1->2 + 0.2 1->3" of them on one card).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace korvid {

// One VBO item: kind 1 hybrid A->B, 2 pi on A, 3 lone pair on A, 4/5/6 single/double/triple bond
// (expanded by the parser, never returned), 7 multi-centre, 8 pi-type orbital on A along A-B.
struct VboItem {
    int32_t a = 0, b = 0, kind = 1, sub = 1, orbital = 0;
    bool operator==(const VboItem&) const = default;
};

// Readers over an 80-column card; positions are 1-based columns and are advanced.
// Number: digits with at most one point; kind 1 integer, 0 with a point, -1 none; err on a second
// point or a lone point.
void rnumrd(const std::string& card, double& value, int& pos, int len, int& kind, int& err);
void signrd(const std::string& card, int len, int& pos, double& sign);
// 1 when the text after the integer at pos marks it as an atom (":" or "^" at once, "-", "=" or
// "#" after blanks).
void srchvboflag(const std::string& card, int pos, int len, int& flag);
void coefrd(const std::string& card, double& value, int& pos, int len, int& kind, int& err);
void vbocrd(const std::string& card, int& pos, int len, VboItem& item, int& err);
// The terms of one card appended to items/coefs; counter: the VBOs of the block so far. err 1
// when the card holds no readable term. Stops VBOPARSER1 on a bad number in the first term.
void vboparser(const std::string& card, int len, int& nitems, std::vector<VboItem>& items, std::vector<double>& coefs,
               int& counter, int& err);
// The block on the unit from the current line to the first blank card or end of file.
void vbocode(int32_t unit, int& nvbo, std::vector<VboItem>& items, std::vector<double>& coefs, int& nitems);
// For each group with a $nnVBORB block: its VBO count replaces the orbital count (a smaller
// count stops, SCANEVBO01). mlorbit 1-based.
void scanvbo(int ng, std::vector<int32_t>& mlorbit);

}  // namespace korvid
