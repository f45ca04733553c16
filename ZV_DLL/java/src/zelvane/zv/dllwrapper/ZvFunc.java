package zelvane.zv.dllwrapper;

/** One entry of a parameter set's function list. */
public class ZvFunc {
    public int mIdx;
    public String mName = "";
    public String mFunc = "";
}
