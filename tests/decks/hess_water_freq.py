# Independent ideal-gas thermochemistry of water from its three frequencies (constants of korvid's
# thermochemistry table), for the hess_water_freq deck.
import math
R=8.31440869379; k=1.380662e-23; amu=1.6605654723603032e-27; h=6.626176e-34
c=2.99792458e10; hc=1.9864775901806078e-23; P=101325.0
bohr=0.52917706e-10
mO,mH=15.99491,1.007825
xyz=[(mO,0,0,-0.0805899913),(mH,0,1.4249790783,1.0029949956),(mH,0,-1.4249790783,1.0029949956)]
M=sum(a[0] for a in xyz)
cz=sum(a[0]*a[3] for a in xyz)/M
I=[0,0,0]
for m,x,y,z in xyz:
    z-=cz
    I[0]+=m*(y*y+z*z); I[1]+=m*(x*x+z*z); I[2]+=m*(x*x+y*y)
I.sort()
freqs=[1826.5543,4070.4570,4188.7017]
sigma=2
amub2=4.650057598593386e-48  # amu bohr^2 in kg m^2 of the rotational partition function (table value)
print('moments',['%.5f'%v for v in I])
for T in (298.15,500.0):
  for s in (1.0,0.9):
    qt=(2*math.pi*M*amu*k*T/h**2)**1.5*k*T/P
    St=R*(math.log(qt)+2.5); Ht=2.5*R*T
    A=8*math.pi**2*k*T/h**2
    qr=math.sqrt(math.pi*(I[0]*amub2*A)*(I[1]*amub2*A)*(I[2]*amub2*A))/sigma
    Sr=R*(math.log(qr)+1.5); Hr=1.5*R*T
    zpe=0.5*s*sum(freqs)
    zpe_kj=zpe*4.55633590401805e-06*627.51*4.184
    Ev=zpe_kj*1000; Sv=0; Cv=0; lnqv=0
    for f in freqs:
        u=s*f*hc/(k*T)
        Ev+=R*T*u/(math.exp(u)-1); Cv+=R*u*u*math.exp(u)/(math.exp(u)-1)**2
        Sv+=R*(u/(math.exp(u)-1)-math.log(1-math.exp(-u))); lnqv-=math.log(1-math.exp(-u))
    E=1.5*R*T+1.5*R*T+Ev; H=Ht+Hr+Ev; S=St+Sr+Sv
    G=H-T*S; CV=1.5*R+1.5*R+Cv; CP=2.5*R+1.5*R+Cv
    print('T=%.2f scale=%.2f ZPE cm-1 %.6f lnq %.6f TOTAL E H G CV CP S %.3f %.3f %.3f %.3f %.3f %.3f'%(T,s,zpe,math.log(qt)+math.log(qr)+lnqv,E/1000,H/1000,G/1000,CV,CP,S))
