# Binds every logical file name of korvid to a path in the scratch directory.
# korvid_bind_files SCRATCH JOB
# INPUT, OUTPUT and PUNCH are the run script's to set. Every name gets a path of its own: two
# names sharing a file would overwrite each other's records.
korvid_bind_files() {
  local scr=$1 job=$2 name
  # generic name and file extension; extensions are the run script's own choice
  local table=(MAKEFP:efp IRCDATA:irc AOINTS:F08 MOINTS:F09 DICTNRY:F10
    DRTFILE:F11 CIVECTR:F12 CASINTS:F13 CIINTS:F14 WORK15:F15 WORK16:F16 CSFSAVE:F17 FOCKDER:F18 WORK19:F19
    DASORT:F20 DFTINTS:F21 DFTGRID:F22 JKFILE:F23 ORDINT:F24 EFPIND:F25 PCMDATA:F26 PCMINTS:F27 MLTPL:F28
    MLTPLT:F29 DAFL30:F30 MIGUESS:F31 PRGRID:F28g COGRID:F29g MOGRID:F30g SIMEN:F35 SIMCOR:F36 HESSIAN:F38 SOCCDAT:F40 AABB41:F41 BBAA42:F42
    BBBB43:F43 LHYPWRK:F44 LHYPWK2:F45 BONDDPF:F46 MCQD50:F50 MCQD51:F51 MCQD52:F52 MCQD53:F53 MCQD54:F54 MCQD55:F55 MCQD56:F56
    MCQD57:F57 MCQD58:F58 MCQD59:F59 MCQD60:F60 MCQD61:F61 MCQD62:F62 MCQD63:F63 MCQD64:F64
    NMRINT1:F61n NMRINT2:F62n NMRINT3:F63n NMRINT4:F64n NMRINT5:F65n NMRINT6:F66n CCREST:F70 CCDIIS:F71 CCINTS:F72 CCT1AMP:F73 CCT2AMP:F74 CCT3AMP:F75 CCVM:F76
    CCVE:F77 CCQUADS:F78 QUADSVO:F79 EOMSTAR:F80 CCVVVV:F80p EOMVEC1:F81 EOMVEC2:F82 EOMHC1:F83 EOMHC2:F84
    EOMHHHH:F85 EOMPPPP:F86 EOMRAMP:F87 EOMRTMP:F88 EOMDG12:F89 MMPP:F90 MMHPP:F91 MMCIVEC:F92
    MMCIVC1:F93 MMCIITR:F94 EOMVL1:F95 EOMVL2:F96 EOMLVEC:F97 EOMHL1:F98 EOMHL2:F99 FMODAT:F40f
    AMPROCC:F70o ITOPNCC:F71o FOCKMTX:F72o LAMB23:F73o VHHAA:F74o VHHBB:F75o VHHAB:F76o VMAA:F77o
    VMBB:F78o VMAB:F79o VMBA:F80o VHPRAA:F81o VHPRBB:F82o VHPRAB:F83o VHPLAA:F84o VHPLBB:F85o
    VHPLAB:F86o VHPLBA:F87o VEAA:F88o VEBB:F89o VEAB:F90o VEBA:F91o VPPPP:F92o INTERM1:F93o
    INTERM2:F94o INTERM3:F95o SVPWRK1:F26v SVPWRK2:F27v DCPHFH2:F67 DCPHF21:F68 ELNUINT:F67n NUNUINT:F68n
    SOINTX:F31s SOINTY:F32s SOINTZ:F33s SORESC:F34s
    GMCREF:F70g GMCO2R:F71g GMCROC:F72g GMCCC0:F74g GMCHMA:F75g GMCEI1:F76g GMCEI2:F77g GMCEOB:F78g GMCEDT:F79g GMCERF:F80g GMCHCR:F81g GMCGJK:F82g GMCGAI:F83g GMCGEO:F84g
    GMCTE1:F85g GMCTE2:F86g GMCHEF:F87g GMCMOL:F88g GMCMOS:F89g GMCWGT:F90g GMCRM2:F91g GMCRM1:F92g GMCR00:F93g GMCRP1:F94g GMCRP2:F95g GMCVEF:F96g GMCDIN:F97g
    GMC2SZ:F98g GMCCCS:F99g
    ELGDOS:F70e ELGDAT:F71e ELGPAR:F72e ELGCUT:F74e ELGVEC:F75e EGINTA:F77e EGINTB:F78e EGTDHF:F79e EGTEST:F80e)
  # the response store's slot files, one per slot (units 201 to 264)
  for ((name = 201; name <= 264; name++)); do table+=("VEP$name:F$name"); done
  # An elongation run's integral files continue in pieces 2 to 99, each a file of its own.
  for ((name = 2; name <= 99; name++)); do
    table+=("AOINTS$name:F08.p$name" "EGINTA$name:F77e.p$name" "EGINTB$name:F78e.p$name")
  done
  # One export of every NAME=path (the table's colon made "=SCRATCH/JOB."; the replacement is
  # quoted so that an & in the path stays itself) rather than one command per name: the suite
  # binds the names some ten thousand times.
  export "${table[@]/:/"=$scr/$job."}"
  local IFS=' '
  KORVID_BOUND_NAMES=" ${table[*]%%:*}"
  # EXTBAS names the user's own external basis-set file: kept when set, a scratch path otherwise.
  export EXTBAS=${EXTBAS:-$scr/$job.extbas}
  # GCILIST holds the general-CI determinant list; GLIST=EXTRNL reads the one an earlier run left:
  # kept when set.
  export GCILIST=${GCILIST:-$scr/$job.gci}
  # ASCOR names the user's file of frozen slow charges (IEF=5 or 8): kept when set.
  export ASCOR=${ASCOR:-$scr/$job.ascor}
  # ERICFMT is a data file shipped with the program, not a scratch file.
  # The tree's root is the parent of this file's folder; cd finds it without a subshell (every run
  # of the suite passes here).
  local ericfmt=${KORVID_ERICFMT:-}
  if [ -z "$ericfmt" ]; then
    local here=${BASH_SOURCE[0]} back=$PWD
    case $here in */*) here=${here%/*}; here=${here:-/} ;; *) here=. ;; esac
    CDPATH='' cd -- "$here/.." && ericfmt=$PWD/integrals/data/ericfmt.dat
    CDPATH='' cd -- "$back"
  fi
  export ERICFMT=$ericfmt
}
