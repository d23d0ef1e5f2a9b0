#include "Art.h"
#include "Text.h"
#include <cstdio>
#include <filesystem>
using namespace assetgen;
static void Save(const Canvas& c, const std::string& p){ auto b=c.ToBytes(); WritePng(p,c.Width(),c.Height(),b); }
int main(int argc, char** argv){
  std::string out = argc>1?argv[1]:"/tmp/ag";
  std::filesystem::create_directories(out);
  FontFace bold, regular; bold.Open(FontFace::Locate(true)); regular.Open(FontFace::Locate(false));
  Save(RenderCell(CELL_ARROW), out+"/cell_arrow.png");
  Save(RenderCell(CELL_GOAL), out+"/cell_goal.png");
  Save(RenderCell(CELL_EMPTY), out+"/cell_empty.png");
  Save(RenderBall(), out+"/ball.png");
  Save(RenderBoard(bold, regular), out+"/board.png");
  Save(RenderTitle(bold, regular), out+"/title.png");
  // zoom sheet
  Canvas cells[4] = {RenderCell(CELL_ARROW), RenderCell(CELL_GOAL), RenderCell(CELL_EMPTY), RenderBall()};
  Canvas sheet(4*32*8+40, 32*8);
  sheet.Fill([](float,float){return Hex(0x0a0e25);});
  for(int k=0;k<4;k++) for(int y=0;y<cells[k].Height()*8;y++) for(int x=0;x<cells[k].Width()*8;x++){
    RGBA c=cells[k].Get(x/8,y/8); RGBA d=sheet.Get(k*(256+10)+x,y); sheet.Set(k*(256+10)+x,y,Mix(d,WithAlpha(c,1),c.a)); }
  Save(sheet, out+"/zoom.png");
  // mock board
  Canvas board = RenderBoard(bold, regular);
  Rng rng(5);
  for(int r=0;r<18;r++) for(int cc=0;cc<18;cc++){ int a=rng.Below(12); CellKind k = a==0?CELL_GOAL:(a<=2?CELL_EMPTY:CELL_ARROW); int t=rng.Below(4);
    Canvas cell(32,32);
    for(int y=0;y<32;y++) for(int x=0;x<32;x++){ float fx=x,fy=y; int u=x,v=y; for(int i=0;i<t;i++){int tmp=u; u=31-v; v=tmp;} (void)fx;(void)fy; cell.Set(u,v,cells[k==CELL_ARROW?0:(k==CELL_GOAL?1:2)].Get(x,y)); }
    board.Draw(cell, 12+32*cc, 12+32*r); }
  for(int i=0;i<10;i++){ int cc=rng.Below(18), r=rng.Below(18); board.Draw(cells[3], cc*32+20+rng.Below(20)-10, r*32+20); }
  Save(board, out+"/mock.png");
}
