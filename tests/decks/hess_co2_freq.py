# Independent ideal-gas thermochemistry of linear CO2 (sigma 2) from its four input frequencies, for
# the hess_co2_freq deck; constants and masses as in korvid's thermochemistry table.
import math
R=8.31440869379; k=1.380662e-23; amu=1.6605654723603032e-27; h=6.626176e-34
hc=1.9864775901806078e-23; P=101325.0
mO,mC=15.99491,12.0
M=2*mO+mC; I=2*mO*2.2**2
freqs=[745.0,745.0,1510.0,2565.0]
T=300.0
qt=(2*math.pi*M*amu*k*T/h**2)**1.5*k*T/P
St=R*(math.log(qt)+2.5)
A=8*math.pi**2*k*T/h**2
qr=I*4.650057598593386e-48*A/2
Sr=R*(math.log(qr)+1.0)
zpe=0.5*sum(freqs); zkj=zpe*4.55633590401805e-06*627.51*4.184
Ev=zkj*1000; Sv=0; Cv=0; lq=0
for f in freqs:
    u=f*hc/(k*T); Ev+=R*T*u/(math.exp(u)-1); Cv+=R*u*u*math.exp(u)/(math.exp(u)-1)**2
    Sv+=R*(u/(math.exp(u)-1)-math.log(1-math.exp(-u))); lq-=math.log(1-math.exp(-u))
E=1.5*R*T+R*T+Ev; H=2.5*R*T+R*T+Ev; S=St+Sr+Sv
print('I %.5f zpe %.6f lnq %.6f TOTAL %.3f %.3f %.3f %.3f %.3f %.3f'%(I,zpe,math.log(qt)+math.log(qr)+lq,E/1000,H/1000,(H-T*S)/1000,1.5*R+R+Cv,2.5*R+R+Cv,S))
