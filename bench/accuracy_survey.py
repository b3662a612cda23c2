#!/usr/bin/env python3
# Accuracy survey: renders random fields (anywhere on the sky, 2-60 "/px, any rotation,
# FITS 8/16/float and JPEG), solves each with `orvane /solvefile` and prints how far the
# answer is from the truth. Usage: bench/accuracy_survey.py [SEED [COUNT]]
# Uses ORVANE_BUILD_DIR (default build/) and a private home in a temporary folder.
import math, os, random, shutil, subprocess, sys, tempfile
random.seed(int(sys.argv[1]) if len(sys.argv)>1 else 5)
B=os.environ.get('ORVANE_BUILD_DIR', os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'build'))
work=tempfile.mkdtemp(prefix='orvane-survey-')
os.environ['ORVANE_HOME']=os.path.join(work,'home')
# Without a display: the command-line solve, not the window.
for v in ('DISPLAY','WAYLAND_DISPLAY','QT_QPA_PLATFORM'): os.environ.pop(v,None)
subprocess.run([B+'/src/orvane','/sfset','FirstSettingsDone=True','IgnoreSolverLog=True'],check=True)
n=int(sys.argv[2]) if len(sys.argv)>2 else 12
for i in range(n):
    ra=random.uniform(0,360); dec=math.degrees(math.asin(random.uniform(-1,1)))
    scale=math.exp(random.uniform(math.log(2),math.log(60)))
    rot=random.uniform(-180,180); fmt=random.choice(['fits8','fits16','fitsfloat','jpeg'])
    # wide enough for Tycho-2: at least ~45' across
    w=max(1000,min(4000,int(2700/scale))) if scale<5 else random.choice([1000,1200,1600])
    h=int(w*0.75)
    img=os.path.join(work,'f%d.%s'%(i,'jpg' if fmt=='jpeg' else 'fits'))
    t=subprocess.run([B+'/tools/starfield/orvane-starfield','--ra',str(ra),'--dec',str(dec),'--scale',str(scale),'--rotation',str(rot),'--width',str(w),'--height',str(h),'--format',fmt,'--out',img],capture_output=True,text=True)
    truth=dict(l.split('=') for l in t.stdout.split())
    focal=round(5*206.265/scale)
    res=os.path.join(work,'r%d.txt'%i)
    if os.path.exists(res): os.remove(res)
    subprocess.run([B+'/src/orvane','/solvefile',img,res,str(focal),'5'],capture_output=True)
    lines=open(res,newline='').read().split('\r\n') if os.path.exists(res) else ['NONE']
    if lines[0]!='OK':
        print('%5.1f %+5.1f %5.1f"/px %6.1f %s %dx%d FAILED %s'%(ra,dec,scale,rot,fmt,w,h,lines[:2])); continue
    r,d=float(lines[1]),float(lines[2])
    tr,td=float(truth['ra']),float(truth['dec'])
    dra=(r-tr+180)%360-180
    sep=math.hypot(dra*math.cos(math.radians(td)),d-td)*3600
    drot=(float(lines[6])-float(truth['rotation'])+180)%360-180
    print('%5.1f %+5.1f %5.1f"/px %7.1f %-9s %dx%d  centre %.3f px (%.2f")  rot %.3f  scale %.4f%%'%(ra,dec,scale,rot,fmt,w,h,sep/scale,sep,drot,(float(lines[5])/scale-1)*100))

shutil.rmtree(work, ignore_errors=True)
