# SCF convergers (DIIS, level shift, second-order steps, energy minimisation) and their tests.
